'use strict';
// The content half of routes/gamemanager.js: versions (one record per
// platform), error codes, warnings and maintenance, and the public endpoints
// a game reads with its project key.

module.exports = (router, { guarded, ok, fail, g, nextId }) => {
  const now = () => new Date().toISOString();

  guarded('GET', '/versions', 'canViewVersions', (ctx, p) => ok(ctx, p.versions));
  guarded('POST', '/versions', 'canAddVersions', (ctx, p) => {
    const b = ctx.json() || {};
    if (!p.platforms.includes(b.platform)) return fail(ctx, 400, 'Bilinmeyen platform');
    if (p.versions.some((v) => v.platform === b.platform)) return fail(ctx, 409, 'Bu platformun sürüm kaydı zaten var');
    const v = { id: nextId(ctx), platform: b.platform, updatedAt: now(), versions: Array.isArray(b.versions) ? b.versions : [] };
    p.versions.push(v);
    ok(ctx, v);
  });
  guarded('PUT', '/versions/:itemId', 'canEditVersions', (ctx, p) => {
    const v = p.versions.find((x) => x.id === Number(ctx.params.itemId));
    if (!v) return fail(ctx, 404, 'Kayıt bulunamadı');
    v.versions = Array.isArray((ctx.json() || {}).versions) ? ctx.json().versions : v.versions;
    v.updatedAt = now();
    ok(ctx, v);
  });
  guarded('DELETE', '/versions/:itemId', 'canEditVersions', (ctx, p) => {
    p.versions = p.versions.filter((x) => x.id !== Number(ctx.params.itemId));
    ok(ctx, null);
  });

  for (const [plural, cap, fields] of [
    ['errors', 'Errors', ['code', 'isActive', 'messages', 'platforms', 'defaultLanguage']],
    ['warnings', 'Warnings', ['title', 'severity', 'isActive', 'messages', 'platforms', 'defaultLanguage']],
  ]) {
    const pick = (b) => Object.fromEntries(fields.filter((k) => k in b).map((k) => [k, b[k]]));
    guarded('GET', `/${plural}`, `canView${cap}`, (ctx, p) => ok(ctx, p[plural]));
    guarded('POST', `/${plural}`, `canAdd${cap}`, (ctx, p) => {
      const b = pick(ctx.json() || {});
      if (!String(b[fields[0]] || '').trim()) return fail(ctx, 400, 'Anahtar gerekli');
      const rec = { id: nextId(ctx), isActive: true, messages: {}, platforms: null, defaultLanguage: p.languages[0], ...b };
      p[plural].push(rec);
      ok(ctx, rec);
    });
    guarded('PUT', `/${plural}/:itemId`, `canEdit${cap}`, (ctx, p) => {
      const rec = p[plural].find((x) => x.id === Number(ctx.params.itemId));
      if (!rec) return fail(ctx, 404, 'Kayıt bulunamadı');
      Object.assign(rec, pick(ctx.json() || {}));
      ok(ctx, rec);
    });
    guarded('DELETE', `/${plural}/:itemId`, `canEdit${cap}`, (ctx, p) => {
      p[plural] = p[plural].filter((x) => x.id !== Number(ctx.params.itemId));
      ok(ctx, null);
    });
  }

  const maintenanceOf = (p) => p.maintenance || { isEnabled: false, messages: {}, variables: {}, defaultLanguage: p.languages[0], bypassIps: [] };
  guarded('GET', '/maintenance', 'canViewMaintenance', (ctx, p) => ok(ctx, maintenanceOf(p)));
  // Kept as sent, extra fields too.
  guarded('PUT', '/maintenance', 'canEditMaintenance', (ctx, p) => {
    const b = ctx.json();
    if (!b || typeof b !== 'object') return fail(ctx, 400, 'Geçersiz kayıt');
    p.maintenance = b;
    ok(ctx, b);
  });

  // ---- public endpoints ----
  const fill = (text, vars) => String(text || '').replace(/\{(\w+)\}/g, (all, k) => (k in vars ? String(vars[k]) : all));
  const messageIn = (rec, lang) => (rec.messages || {})[lang] || (rec.messages || {})[rec.defaultLanguage] || Object.values(rec.messages || {})[0] || { title: '', description: '' };
  const forPlatform = (list, platform) => list.filter((r) => r.isActive && (!r.platforms || !platform || r.platforms.includes(platform)));
  const callerIp = (ctx) => String(ctx.req.socket.remoteAddress || '').replace(/^::ffff:/, '');
  function maintenanceFor(ctx, p, lang) {
    const m = maintenanceOf(p);
    const on = Boolean(m.isEnabled) && !(m.bypassIps || []).includes(callerIp(ctx));
    if (!on) return { enabled: false };
    const msg = messageIn(m, lang);
    return { enabled: true, title: fill(msg.title, m.variables || {}), message: fill(msg.description, m.variables || {}) };
  }
  const ENDPOINTS = {
    check(ctx, p, q) {
      const record = p.versions.find((v) => v.platform === q.get('platform'));
      const row = record && record.versions.find((r) => r.version === q.get('version'));
      const server = row ? { domain: row.domain || p.domain, port: row.port, isDomain: row.domain ? row.isDomain : true } : null;
      return { valid: Boolean(row), server, maintenance: maintenanceFor(ctx, p, q.get('language')) };
    },
    config: (ctx, p, q) => {
      const record = p.versions.find((v) => v.platform === q.get('platform'));
      return { platform: q.get('platform'), versions: record ? record.versions.map((r) => ({ ...r, domain: r.domain || p.domain })) : [] };
    },
    errors: (ctx, p, q) => forPlatform(p.errors, q.get('platform')).map((e) => ({ code: e.code, ...messageIn(e, q.get('language')) })),
    warnings: (ctx, p, q) => forPlatform(p.warnings, q.get('platform')).map((w) => ({ severity: w.severity, ...messageIn(w, q.get('language')) })),
    maintenance: (ctx, p, q) => maintenanceFor(ctx, p, q.get('language')),
  };
  for (const [name, answer] of Object.entries(ENDPOINTS)) {
    router.route('GET', `/api/gamemanager/${name}`, (ctx) => {
      const q = ctx.url.searchParams;
      const p = g(ctx).projects.find((x) => x.apiKey === q.get('key'));
      if (!q.get('key') || !p) return fail(ctx, 401, 'Geçersiz API anahtarı');
      if (!p.isActive) return fail(ctx, 403, 'Proje pasif');
      ok(ctx, answer(ctx, p, q));
    });
  }
};
