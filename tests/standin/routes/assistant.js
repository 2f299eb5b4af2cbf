'use strict';
// The assistant: the agent endpoint, conversations, scheduled tasks and the
// actions waiting for approval, kept per user; and the platform's general
// file upload (part "file"), which the sharing screens use too.
// Test controls:
//   POST /__test/ai/script {user?, answers: [{status?, headers?, body?, delayMs?}]}
//     queues what POST /api/ai/agent answers that user next (user 1 unless
//     given); without a queued answer it answers {status: "done", message}.
//     A JSON answer of status 200 without a conversationId gets the one the
//     request named, else a new conversation's.
//   GET /__test/ai/bodies?user= the bodies POST /api/ai/agent received.
//   POST /__test/ai/seed {user?, tasks?, pending?, runs? {taskId: [run]}} sets
//     that user's tasks, pending actions and task runs.
const crypto = require('crypto');
const { send } = require('../lib/http');
const { requireUser } = require('../lib/session');
const { parts } = require('../lib/multipart');

module.exports = (router) => {
  router.onReset((state) => {
    state.ai = new Map();
    state.aiNext = 101;
    state.files = new Map();
  });

  const area = (state, user) => {
    if (!state.ai.has(user)) {
      state.ai.set(user, { script: [], bodies: [], conversations: [], tasks: [], pending: [], runs: {}, next: 1 });
    }
    return state.ai.get(user);
  };
  const mine = (ctx) => {
    const user = requireUser(ctx);
    return user ? area(ctx.state, user.id) : null;
  };
  const userParam = (ctx, body) => Number((body && body.user) || ctx.url.searchParams.get('user') || 1);
  const now = () => new Date().toISOString();

  function conversationFor(state, a, body) {
    const known = a.conversations.find((c) => c.id === Number(body.conversationId));
    if (known) return known;
    const title = String(body.message || 'Yeni konuşma').slice(0, 40);
    const c = { id: state.aiNext++, title, updatedAt: now(), messages: [] };
    a.conversations.unshift(c);
    return c;
  }

  router.route('POST', '/__test/ai/script', (ctx) => {
    const body = ctx.json();
    const answers = Array.isArray(body) ? body : body.answers || [];
    area(ctx.state, userParam(ctx, Array.isArray(body) ? null : body)).script.push(...answers);
    send(ctx.res, 200, { ok: true });
  });

  router.route('GET', '/__test/ai/bodies', (ctx) => {
    send(ctx.res, 200, area(ctx.state, userParam(ctx)).bodies);
  });

  router.route('POST', '/__test/ai/seed', (ctx) => {
    const body = ctx.json();
    const a = area(ctx.state, userParam(ctx, body));
    if (body.tasks) a.tasks = body.tasks;
    if (body.pending) a.pending = body.pending;
    if (body.runs) a.runs = body.runs;
    send(ctx.res, 200, { ok: true });
  });

  router.route('POST', '/api/ai/agent', async (ctx) => {
    const a = mine(ctx);
    if (!a) return;
    const body = ctx.json() || {};
    a.bodies.push(body);
    const scripted = a.script.shift();
    if (scripted && scripted.delayMs) await new Promise((r) => setTimeout(r, scripted.delayMs));
    if (ctx.res.destroyed || ctx.res.writableEnded) return;
    const status = (scripted && scripted.status) || 200;
    let answer = scripted ? scripted.body : { status: 'done', message: `Tamam: ${body.message || 'devam'}` };
    if (status === 200 && answer && typeof answer === 'object') {
      const c = conversationFor(ctx.state, a, body);
      if (body.message) c.messages.push({ role: 'user', content: body.message, createdAt: now() });
      if (answer.message && answer.status !== 'continue') c.messages.push({ role: 'assistant', content: answer.message, createdAt: now() });
      c.updatedAt = now();
      answer = { conversationId: c.id, ...answer };
    }
    send(ctx.res, status, answer === undefined ? '' : answer, (scripted && scripted.headers) || {});
  });

  router.route('GET', '/api/ai/conversations', (ctx) => {
    const a = mine(ctx);
    if (!a) return;
    send(ctx.res, 200, a.conversations.map(({ messages, ...c }) => ({ ...c, messageCount: messages.length })));
  });

  // A route on one of the caller's records by :id; 404 when there is none.
  const onItem = (method, path, list, missing, handler) =>
    router.route(method, path, (ctx) => {
      const a = mine(ctx);
      if (!a) return;
      const item = a[list].find((x) => String(x.id) === ctx.params.id);
      if (!item) return send(ctx.res, 404, { error: missing });
      handler(ctx, a, item);
    });
  const CONVERSATION = ['conversations', 'Konuşma bulunamadı'];
  const TASK = ['tasks', 'Görev bulunamadı'];

  onItem('GET', '/api/ai/conversations/:id', ...CONVERSATION, (ctx, a, c) => send(ctx.res, 200, c));
  onItem('PATCH', '/api/ai/conversations/:id', ...CONVERSATION, (ctx, a, c) => {
    c.title = String((ctx.json() || {}).title || '');
    send(ctx.res, 200, { ok: true });
  });
  onItem('DELETE', '/api/ai/conversations/:id', ...CONVERSATION, (ctx, a, c) => {
    a.conversations = a.conversations.filter((x) => x !== c);
    send(ctx.res, 200, { ok: true });
  });

  router.route('GET', '/api/ai/tasks', (ctx) => {
    const a = mine(ctx);
    if (a) send(ctx.res, 200, a.tasks);
  });
  onItem('PUT', '/api/ai/tasks/:id', ...TASK, (ctx, a, t) => {
    Object.assign(t, ctx.json() || {});
    send(ctx.res, 200, { ok: true });
  });
  onItem('DELETE', '/api/ai/tasks/:id', ...TASK, (ctx, a, t) => {
    a.tasks = a.tasks.filter((x) => x !== t);
    send(ctx.res, 200, { ok: true });
  });
  onItem('POST', '/api/ai/tasks/:id/run', ...TASK, (ctx, a, t) => {
    if (t.lastStatus === 'running') return send(ctx.res, 409, { error: 'Görev zaten çalışıyor' });
    t.lastStatus = 'running';
    t.lastRunAt = now();
    const runs = (a.runs[t.id] = a.runs[t.id] || []);
    runs.unshift({ id: a.next++, status: 'running', startedAt: t.lastRunAt, pendingCount: 0, trigger: 'manual', conversationId: t.conversationId ?? null });
    send(ctx.res, 200, { ok: true });
  });
  onItem('GET', '/api/ai/tasks/:id/runs', ...TASK, (ctx, a, t) => {
    const limit = Number(ctx.url.searchParams.get('limit')) || 20;
    send(ctx.res, 200, (a.runs[t.id] || []).slice(0, limit));
  });

  router.route('GET', '/api/ai/pending-actions', (ctx) => {
    const a = mine(ctx);
    if (a) send(ctx.res, 200, a.pending);
  });

  for (const [verb, status] of [['approve', 'approved'], ['reject', 'rejected']]) {
    router.route('POST', `/api/ai/pending-actions/:id/${verb}`, (ctx) => {
      const a = mine(ctx);
      if (!a) return;
      const p = a.pending.find((x) => String(x.id) === ctx.params.id);
      if (!p) return send(ctx.res, 404, { error: 'İşlem bulunamadı' });
      Object.assign(p, { status, resolvedAt: now() });
      send(ctx.res, 200, { ok: true });
    });
  }

  // A chat attachment: POST /api/files/upload without an uploadId (the public-link
  // upload with one shares the path; sharing.js routes both).
  router.attachmentUpload = (ctx) => {
    const user = requireUser(ctx);
    if (!user) return;
    const got = parts(ctx.req.headers['content-type'], ctx.body);
    const file = got && got.find((p) => p.name === 'file');
    if (!file) return send(ctx.res, 400, { error: 'Dosya yok' });
    const id = `f-${crypto.randomBytes(6).toString('hex')}`;
    const record = { id, fileName: file.filename || 'dosya', contentType: file.contentType || 'application/octet-stream' };
    ctx.state.files.set(id, { ...record, userId: user.id, data: file.data });
    send(ctx.res, 200, record);
  };
};
