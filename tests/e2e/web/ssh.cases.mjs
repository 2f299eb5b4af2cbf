// The SSH screen in desktop mode: the fake bridge plays a shell that echoes
// what is typed and reports its folder (OSC 7) once PROMPT_COMMAND is set,
// and an SFTP server with a small tree; saved connections come from the
// stand-in, where each case first saves one for the demo account.
import assert from 'node:assert/strict';

export const options = { desktop: true };

// Installs the shell and SFTP models into the page's fake bridge.
function installModels() {
  const f = window.__FAKE__;
  const enc = new TextEncoder();
  const shells = new Map();
  const tree = {
    '/': [{ name: 'home', is_dir: true, size: 0 }, { name: 'usr', is_dir: true, size: 0 }],
    '/home': [{ name: 'demo', is_dir: true, size: 0 }],
    '/home/demo': [
      { name: '.', is_dir: true, size: 0 },
      { name: '..', is_dir: true, size: 0 },
      { name: 'notes.txt', is_dir: false, size: 1536 },
      { name: 'src', is_dir: true, size: 4096 },
    ],
    '/usr': [{ name: 'bin', is_dir: true, size: 0 }, { name: 'lib', is_dir: true, size: 0 }, { name: 'README', is_dir: false, size: 0 }],
  };
  const out = (id, text) => setTimeout(() => f.emit('ssh://output', { session_id: id, data: Array.from(enc.encode(text)) }));
  const prompt = (s) => `${s.osc ? `\x1b]7;file://box${s.cwd}\x07` : ''}demo@box:${s.cwd}$ `;
  f.on('ssh_connect', ({ sessionId }) => {
    const s = { cwd: '/home/demo', line: '', osc: false };
    shells.set(sessionId, s);
    out(sessionId, `Welcome\r\n${prompt(s)}`);
    return null;
  });
  f.on('ssh_write', ({ sessionId, data }) => {
    const s = shells.get(sessionId);
    if (!s) throw 'Oturum bulunamadı';
    for (const ch of data) {
      if (ch !== '\r' && ch !== '\n') {
        s.line += ch;
        out(sessionId, ch);
        continue;
      }
      const line = s.line.trim();
      s.line = '';
      if (line.startsWith('export PROMPT_COMMAND=')) s.osc = true;
      const cd = /^cd (\S+)$/.exec(line);
      if (cd) s.cwd = cd[1];
      const echo = /^echo (.*)$/.exec(line);
      out(sessionId, `\r\n${echo ? `${echo[1]}\r\n` : ''}${prompt(s)}`);
    }
    return null;
  });
  f.on('ssh_resize', null);
  f.on('ssh_close', ({ sessionId }) => {
    if (shells.delete(sessionId)) setTimeout(() => f.emit('ssh://closed', sessionId));
    return null;
  });
  f.on('sftp_connect', null).on('sftp_close', null).on('sftp_realpath', '/home/demo');
  f.on('sftp_list', ({ path }) => {
    if (!tree[path]) throw `Listelenemedi: ${path}`;
    return tree[path];
  });
  f.on('sftp_download', ({ remotePath, localPath }) => {
    f.fs.write(localPath, `content of ${remotePath}`);
    return null;
  });
}

const boxOf = (locator) => locator.boundingBox();

// Saves "demo@127.0.0.1" for the demo account through the platform's API.
async function saveDemoConnection(api) {
  const json = { 'content-type': 'application/json' };
  const login = await fetch(`${api}/api/auth/login`, { method: 'POST', headers: json, body: JSON.stringify({ username: 'demo', password: 'demo-pass' }) });
  const { token } = await login.json();
  const record = { type: 'ssh', name: 'demo@127.0.0.1', connectionData: { host: '127.0.0.1', port: 22, username: 'demo' } };
  const r = await fetch(`${api}/api/connections`, { method: 'POST', headers: { ...json, authorization: `Bearer ${token}` }, body: JSON.stringify(record) });
  assert.equal(r.status, 201);
}

export default ({ api, control, signedInPage, freshPage, screenshot, visit }) => {
  async function sshPage() {
    const p = await signedInPage('/home');
    await saveDemoConnection(api);
    await visit(p, '/server/ssh');
    await p.getByRole('heading', { name: 'Yeni Bağlantı' }).waitFor();
    await p.evaluate(installModels);
    return p;
  }
  const panes = (p) => p.locator('[data-pane]');
  const saved = (p) => p.locator('[data-conn]');

  return [
    [
      'save and delete a connection; a save that fails says so',
      async () => {
        const p = await sshPage();
        await saved(p).first().getByText('demo@127.0.0.1:22').waitFor();
        await p.fill('input[placeholder="Host (örn. 1.2.3.4)"]', '10.1.2.3');
        await p.fill('input[placeholder="Kullanıcı"]', 'root');
        await p.getByRole('button', { name: 'Kaydet' }).click();
        await p.getByText('Bağlantı kaydedildi').waitFor();
        await saved(p).nth(1).getByText('root@10.1.2.3:22').waitFor();
        await control('/__test/fault', { method: 'POST', path: '/api/connections', status: 500, body: { error: 'db' } });
        await p.getByRole('button', { name: 'Kaydet' }).click();
        await p.getByText('Kaydedilemedi').waitFor();
        await saved(p).nth(1).getByRole('button', { name: 'Sil' }).click();
        await p.getByText('“root@10.1.2.3” silinsin mi?').waitFor();
        await p.locator('.dlg').getByRole('button', { name: 'Sil' }).click();
        await p.getByText('Silindi').waitFor();
        await p.waitForFunction(() => document.querySelectorAll('[data-conn]').length === 1);
        await p.close();
      },
    ],
    [
      'two panes side by side, stacked at 700 px; echo through the shell',
      async () => {
        const p = await sshPage();
        await saved(p).first().click();
        await panes(p).first().locator('[data-status=connected]').first().waitFor();
        await saved(p).first().click();
        await p.locator('[data-pane][data-status=connected]').nth(1).waitFor();
        const [a, b] = [await boxOf(panes(p).nth(0)), await boxOf(panes(p).nth(1))];
        assert.ok(b.x > a.x + a.width / 2 && Math.abs(a.y - b.y) < 2, 'side by side');
        await panes(p).nth(1).locator('.xterm').click();
        await p.keyboard.type('echo 42');
        await p.keyboard.press('Enter');
        await panes(p).nth(1).locator('.xterm-rows').getByText('demo@box:/home/demo$ echo 42').waitFor();
        await screenshot(p, 'split');
        const divider = await boxOf(p.locator('[data-divider]'));
        await p.mouse.move(divider.x + 4, divider.y + 100);
        await p.mouse.down();
        await p.mouse.move(divider.x - 2000, divider.y + 100, { steps: 4 });
        await p.mouse.up();
        const narrowed = await boxOf(panes(p).nth(0));
        const stage = await boxOf(p.locator('.stage'));
        assert.ok(Math.abs(narrowed.width + 6 - stage.width * 0.1) < 4, `the ratio stops at 0.1 (${narrowed.width} of ${stage.width})`);
        assert.equal(await p.evaluate(() => document.body.style.userSelect), '');

        await p.setViewportSize({ width: 700, height: 800 });
        assert.equal(await p.locator('aside.side').isVisible(), false);
        await p.getByRole('button', { name: 'Bağlantılar' }).click();
        await saved(p).first().click();
        await p.locator('[data-pane][data-status=connected]').nth(2).waitFor();
        assert.equal(await panes(p).nth(2).getAttribute('class'), 'pane active spec');
        const [c, d] = [await boxOf(panes(p).nth(1)), await boxOf(panes(p).nth(2))];
        assert.ok(d.y > c.y + c.height / 2 && Math.abs(c.x - d.x) < 2, 'stacked under the pane it split');
        await p.close();
      },
    ],
    [
      'drop a connection on a top quarter; swap two panes by their titles; close the last pane',
      async () => {
        const p = await sshPage();
        await saved(p).first().click();
        await p.locator('[data-pane][data-status=connected]').first().waitFor();
        const first = await panes(p).first().getAttribute('data-pane');
        const box = await boxOf(panes(p).first());
        await saved(p).first().dragTo(panes(p).first(), { targetPosition: { x: box.width / 2, y: box.height * 0.1 } });
        await p.locator('[data-pane][data-status=connected]').nth(1).waitFor();
        const ids = await panes(p).evaluateAll((els) => els.map((e) => e.dataset.pane));
        const added = ids.find((id) => id !== first);
        const top = await boxOf(p.locator(`[data-pane="${added}"]`));
        const low = await boxOf(p.locator(`[data-pane="${first}"]`));
        assert.ok(top.y < low.y, 'the new pane is above');

        await p.locator(`[data-pane="${added}"] [data-title]`).dragTo(p.locator(`[data-pane="${first}"]`));
        await p.waitForFunction(
          ([a, f]) => document.querySelector(`[data-pane="${a}"]`).getBoundingClientRect().y > document.querySelector(`[data-pane="${f}"]`).getBoundingClientRect().y,
          [added, first],
        );
        assert.equal(await p.evaluate(() => window.__FAKE__.callsOf('ssh_connect').length), 2);

        for (const id of [added, first]) await p.locator(`[data-pane="${id}"] [aria-label="Kapat"]`).first().click();
        await p.getByText('Boş panel — soldan bağlantı sürükle').waitFor();
        assert.equal(await panes(p).count(), 1);
        await p.getByRole('heading', { name: 'Yeni Bağlantı' }).waitFor();
        assert.equal(await p.evaluate(() => window.__FAKE__.callsOf('ssh_close').length), 2);
        await p.close();
      },
    ],
    [
      'SFTP: the lock follows cd, a crumb turns it off, a download finishes',
      async () => {
        const p = await sshPage();
        await saved(p).first().click();
        const pane = p.locator('[data-pane][data-status=connected]').first();
        await pane.waitFor();
        await pane.getByRole('button', { name: 'SFTP' }).click();
        await pane.getByText('notes.txt').waitFor();
        assert.equal(await pane.getByText('.', { exact: true }).count(), 0);
        await pane.locator('[data-lock]').click();
        await pane.locator('[aria-label="Yol kilidi açık — terminali takip ediyor"]').waitFor();
        await pane.locator('.xterm').click({ position: { x: 5, y: 5 } }).catch(() => {});
        await pane.locator('.xterm-helper-textarea').focus();
        await p.keyboard.type('cd /usr');
        await p.keyboard.press('Enter');
        await pane.getByText('README').waitFor();
        await pane.locator('[data-crumb]', { hasText: '/' }).first().click();
        await pane.locator('[aria-label="Yolu terminale kilitle"]').waitFor();
        await pane.getByText('home', { exact: true }).dblclick();
        await pane.getByText('demo', { exact: true }).dblclick();
        await pane.locator('[data-entry]', { hasText: 'notes.txt' }).getByRole('button', { name: 'İndir' }).click();
        await p.locator('[data-download=done]').waitFor();
        await p.getByText('İndirilenler (1)').waitFor();
        const landed = await p.evaluate(() => window.__FAKE__.fs.text('/home/omni/Downloads/omnidesk/notes.txt'));
        assert.equal(landed, 'content of /home/demo/notes.txt');
        await screenshot(p, 'sftp');
        await p.close();
      },
    ],
    [
      'SFTP in the left of two panes: its delete question lies above the divider, and its "Sil" takes the click',
      async () => {
        const p = await sshPage();
        await p.evaluate(() => window.__FAKE__.on('sftp_remove', (args) => ((window.__removed = args), null)));
        await saved(p).first().click();
        await panes(p).first().locator('[data-status=connected]').first().waitFor();
        await saved(p).first().click();
        await p.locator('[data-pane][data-status=connected]').nth(1).waitFor();
        const left = panes(p).nth(0);
        await left.getByRole('button', { name: 'SFTP' }).click();
        await left.locator('[data-entry]', { hasText: 'notes.txt' }).getByRole('button', { name: 'Sil' }).click();
        const ok = p.locator('.dlg').getByRole('button', { name: 'Sil' });
        await ok.waitFor();
        const divider = await boxOf(p.locator('[data-divider]'));
        const box = await boxOf(ok);
        // The divider runs down the middle of the stage, where the centred question lies.
        assert.ok(divider.x >= box.x - 200 && divider.x <= box.x + box.width + 200, JSON.stringify({ divider, box }));
        for (const x of [box.x + 2, box.x + box.width / 2, box.x + box.width - 2, divider.x + divider.width / 2]) {
          const y = box.y + box.height / 2;
          const hit = await p.evaluate(([x, y]) => {
            const el = document.elementFromPoint(x, y);
            return el.closest('.dlg, .ov') ? 'dialog' : el.closest('[data-divider]') ? 'divider' : el.className;
          }, [x, y]);
          assert.equal(hit, 'dialog', `at ${x},${y}`);
        }
        await screenshot(p, 'sftp-delete-over-divider');
        await ok.click();
        await p.waitForFunction(() => window.__removed);
        assert.equal(await p.evaluate(() => window.__removed.path), '/home/demo/notes.txt');
        await p.close();
      },
    ],
    [
      'signed out, the screen asks to sign in',
      async () => {
        const p = await freshPage('/server/ssh');
        await p.getByText('SSH için giriş yap.').waitFor();
        await p.close();
      },
    ],
  ];
};
