import { afterEach, describe, expect, it, vi } from 'vitest';
import { flushPromises } from '@vue/test-utils';
import { mountScreen, uninstallFake } from '../../testing/mountScreen.js';
import { stubFetch } from '../../testing/stubFetch.js';

const record = { id: 11, name: 'web', type: 'ssh', connectionData: { host: 'web.local', port: 2222, username: 'ayse', password: 'pw' } };
const PROMPT = String.raw` export PROMPT_COMMAND='printf "\033]7;file://%s%s\007" "$HOSTNAME" "$PWD"'` + '\n';

async function open(commands = {}, listAnswer = { body: [record] }) {
  const api = stubFetch({ 'GET /connections/type/ssh': listAnswer });
  const m = await mountScreen(() => import('./SshView.vue'), {
    path: '/server/ssh',
    desktop: true,
    user: { id: 7, username: 'ayse' },
    attachTo: document.body,
    native: { commands: { ssh_connect: null, ssh_write: null, ssh_resize: null, ssh_close: null, ssh_ack: null, ...commands } },
  });
  await flushPromises();
  return { ...m, api };
}

const panes = (wrapper) => wrapper.findAll('[data-pane]');
const sessionOf = (fake, i = 0) => fake.callsOf('ssh_connect')[i].args.sessionId;

async function typeInto(pane, text) {
  const area = pane.find('.xterm-helper-textarea');
  area.element.value = text;
  await area.trigger('input', { data: text, inputType: 'insertText' });
}

afterEach(() => {
  document.body.replaceChildren();
  uninstallFake();
  vi.unstubAllGlobals();
});

describe('SSH screen through the fake', () => {
  it('listens to both events before it connects, then writes output as bytes', async () => {
    const seen = [];
    const { wrapper, fake } = await open({
      ssh_connect: (args) => {
        seen.push([fake.listenerCount('ssh://output'), fake.listenerCount('ssh://closed')]);
        expect(args).toMatchObject({ host: 'web.local', port: 2222, username: 'ayse', password: 'pw', privateKey: null, cols: expect.any(Number), rows: expect.any(Number) });
        return null;
      },
    });
    await wrapper.find('[data-conn]').trigger('click');
    await flushPromises();
    expect(seen).toEqual([[1, 1]]);
    const pane = panes(wrapper)[0];
    expect(pane.attributes('data-status')).toBe('connected');
    expect(pane.text()).toContain('web');
    const id = sessionOf(fake);
    expect(id).toMatch(/^[0-9a-f-]{36}$/);
    fake.emit('ssh://output', { session_id: id, data: [0x61, 0xc3] });
    fake.emit('ssh://output', { session_id: 'other', data: [0x7a] });
    fake.emit('ssh://output', { session_id: id, data: [0xa7, 0x62] });
    await vi.waitFor(() => expect(pane.find('.xterm-rows').text()).toContain('açb'));
    expect(pane.find('.xterm-rows').text()).not.toContain('z');
    await typeInto(pane, 'ls\r');
    expect(fake.callsOf('ssh_write').map((c) => c.args)).toEqual([{ sessionId: id, data: 'ls\r' }]);
  });

  it('acknowledges the output it has written, one ssh_ack in flight carrying all written meanwhile', async () => {
    const answers = [];
    const { wrapper, fake } = await open({ ssh_ack: () => new Promise((resolve) => answers.push(resolve)) });
    await wrapper.find('[data-conn]').trigger('click');
    await flushPromises();
    const id = sessionOf(fake);
    const pane = panes(wrapper)[0];
    const acked = () => fake.callsOf('ssh_ack').map((c) => c.args);
    fake.emit('ssh://output', { session_id: id, data: Array(300).fill(0x61) });
    await vi.waitFor(() => expect(acked()).toEqual([{ sessionId: id, bytes: 300 }]));
    fake.emit('ssh://output', { session_id: id, data: Array(20).fill(0x62) });
    fake.emit('ssh://output', { session_id: 'other', data: [0x7a] });
    fake.emit('ssh://output', { session_id: id, data: [0x63, 0x0d, 0x0a, 0x64] });
    await vi.waitFor(() => expect(pane.find('.xterm-rows').text()).toContain('d'));
    expect(acked()).toHaveLength(1);
    answers[0](null);
    await vi.waitFor(() => expect(acked()).toEqual([{ sessionId: id, bytes: 300 }, { sessionId: id, bytes: 24 }]));
    answers[1](null);
    await flushPromises();
    expect(acked()).toHaveLength(2);
  });

  it('a double click on a saved connection opens one terminal', async () => {
    let connected;
    const { wrapper, fake } = await open({ ssh_connect: () => new Promise((resolve) => (connected = resolve)) });
    const row = wrapper.find('[data-conn]');
    await row.trigger('click');
    await row.trigger('click');
    await flushPromises();
    await row.trigger('click');
    await flushPromises();
    expect([panes(wrapper).length, fake.callsOf('ssh_connect').length]).toEqual([1, 1]);
    connected(null);
    await flushPromises();
    expect(panes(wrapper)[0].attributes('data-status')).toBe('connected');
  });

  it('a second connection splits side by side; split, swap and move keep both terminals', async () => {
    const { wrapper, fake } = await open();
    await wrapper.find('[data-conn]').trigger('click');
    await flushPromises();
    await wrapper.find('[data-conn]').trigger('click');
    await flushPromises();
    expect(fake.callsOf('ssh_connect')).toHaveLength(2);
    let [a, b] = panes(wrapper);
    expect(b.classes()).toContain('active');
    const termA = a.find('.xterm').element;
    const termB = b.find('.xterm').element;
    const idA = a.attributes('data-pane');
    const idB = b.attributes('data-pane');

    await b.find('[aria-label="Yatay böl (alt alta)"]').trigger('click');
    await flushPromises();
    expect(panes(wrapper)).toHaveLength(3);

    const layout = wrapper.findComponent({ name: 'SshLayout' });
    layout.vm.$emit('moveAt', idA, idB, 'center');
    await flushPromises();
    layout.vm.$emit('moveAt', idB, idA, 'top');
    await flushPromises();
    [a, b] = [idA, idB].map((id) => wrapper.find(`[data-pane="${id}"]`));
    expect(a.find('.xterm').element).toBe(termA);
    expect(b.find('.xterm').element).toBe(termB);
    expect(fake.callsOf('ssh_connect')).toHaveLength(2);
    expect(fake.callsOf('ssh_close')).toHaveLength(0);
  });

  it('a drop looks the connection up by id; an unknown id does nothing', async () => {
    const { wrapper, fake } = await open();
    const layout = wrapper.findComponent({ name: 'SshLayout' });
    const first = panes(wrapper)[0].attributes('data-pane');
    layout.vm.$emit('dropAt', first, '999', 'center');
    await flushPromises();
    expect(fake.callsOf('ssh_connect')).toHaveLength(0);
    layout.vm.$emit('dropAt', first, '11', 'top');
    await flushPromises();
    const ids = panes(wrapper).map((p) => p.attributes('data-pane'));
    expect(ids).toHaveLength(2);
    expect(fake.callsOf('ssh_connect').map((c) => c.args.host)).toEqual(['web.local']);
  });

  it('a closed session says so and sends no more input', async () => {
    const { wrapper, fake } = await open();
    await wrapper.find('[data-conn]').trigger('click');
    await flushPromises();
    const id = sessionOf(fake);
    fake.emit('ssh://closed', 'someone-else');
    expect(panes(wrapper)[0].attributes('data-status')).toBe('connected');
    fake.emit('ssh://closed', id);
    await flushPromises();
    const pane = panes(wrapper)[0];
    expect(pane.attributes('data-status')).toBe('closed');
    await vi.waitFor(() => expect(pane.find('.xterm-rows').text()).toContain('— Bağlantı kapandı —'));
    await typeInto(pane, 'x');
    expect(fake.callsOf('ssh_write')).toHaveLength(0);
  });

  it('a failed connect stays in error and never reconnects', async () => {
    const { wrapper, fake } = await open({
      ssh_connect: () => {
        throw 'Kimlik doğrulama başarısız (kullanıcı adı/parola/anahtar)';
      },
    });
    await wrapper.find('[data-conn]').trigger('click');
    await flushPromises();
    expect(panes(wrapper)[0].attributes('data-status')).toBe('error');
    await vi.waitFor(() => expect(panes(wrapper)[0].find('.xterm-rows').text()).toContain('✗ Kimlik doğrulama başarısız'));
    expect(fake.callsOf('ssh_connect')).toHaveLength(1);
  });

  it('the lock sends PROMPT_COMMAND once, byte-exact', async () => {
    const { wrapper, fake } = await open({ sftp_connect: null, sftp_realpath: '/home/ayse', sftp_list: [], sftp_close: null });
    await wrapper.find('[data-conn]').trigger('click');
    await flushPromises();
    await wrapper.find('[data-sftp]').trigger('click');
    await flushPromises();
    for (let i = 0; i < 3; i++) {
      await wrapper.find('[data-lock]').trigger('click');
      await flushPromises();
    }
    expect(fake.callsOf('ssh_write').map((c) => c.args)).toEqual([{ sessionId: sessionOf(fake), data: PROMPT }]);

    const folder = (text) => Array.from(new TextEncoder().encode(`\x1b]7;file://box${text}\x07$ `));
    fake.emit('ssh://output', { session_id: sessionOf(fake), data: folder('/usr/local%20bin') });
    await vi.waitFor(() => expect(fake.callsOf('sftp_list').map((c) => c.args.path)).toEqual(['/home/ayse', '/usr/local bin']));
    await wrapper.findAll('[data-crumb]').at(1).trigger('click');
    await flushPromises();
    expect(wrapper.find('[data-lock]').attributes('aria-label')).toBe('Yolu terminale kilitle');
    fake.emit('ssh://output', { session_id: sessionOf(fake), data: [...folder('/etc'), 0x6d, 0x6b] });
    await vi.waitFor(() => expect(wrapper.find('.xterm-rows').text()).toContain('$ mk'));
    expect(fake.callsOf('sftp_list').map((c) => c.args.path)).toEqual(['/home/ayse', '/usr/local bin', '/usr']);
  });

  it('unmount ends the session and its job', async () => {
    const { wrapper, fake, pinia } = await open();
    await wrapper.find('[data-conn]').trigger('click');
    await flushPromises();
    const id = sessionOf(fake);
    const { useJobsStore } = await import('../../core/jobs.js');
    const jobs = useJobsStore(pinia);
    expect(jobs.running.map((j) => [j.id, j.label, j.path])).toEqual([[`ssh-${id}`, 'SSH: web', '/server/ssh']]);
    wrapper.unmount();
    expect(fake.callsOf('ssh_close').map((c) => c.args)).toEqual([{ sessionId: id }]);
    expect(jobs.running).toEqual([]);
    fake.emit('ssh://output', { session_id: id, data: [104, 105] });
    expect(fake.listenerCount('ssh://output')).toBe(0);
  });

  it('closing the last pane leaves one empty pane and the list', async () => {
    const { wrapper } = await open();
    await wrapper.find('[data-conn]').trigger('click');
    await flushPromises();
    await panes(wrapper)[0].find('[aria-label="Kapat"]').trigger('click');
    await flushPromises();
    expect(panes(wrapper)).toHaveLength(1);
    expect(panes(wrapper)[0].attributes('data-status')).toBe('empty');
    expect(wrapper.text()).toContain('Boş panel — soldan bağlantı sürükle');
  });
});

describe('SSH screen after the page was loaded again', () => {
  const bytes = (text) => [...new TextEncoder().encode(text)];
  const kept = {
    terminals: [
      { sessionId: 't1', host: 'web.local', port: 2222, username: 'ayse', output: bytes('eski satır\r\n$ '), end: 100 },
      { sessionId: 't2', host: 'db.local', port: 22, username: 'root', output: [], end: 0 },
    ],
    sftp: [
      { sessionId: 't1:sftp', host: 'web.local', port: 2222, username: 'ayse', folder: '/srv/site' },
      { sessionId: 'lone', host: 'files.local', port: 22, username: 'ayse', folder: '' },
    ],
    transfers: [
      { sessionId: 't1:sftp', direction: 'download', remotePath: '/srv/site/big.iso', localPath: '/home/ayse/Downloads/omnidesk/big.iso' },
      { sessionId: 'lone', direction: 'upload', remotePath: '/up/a.txt', localPath: '/home/ayse/a.txt' },
    ],
    databases: [],
    redis: [],
  };
  const sftpCommands = { sftp_connect: null, sftp_close: null, sftp_realpath: '/home/ayse', sftp_list: [{ name: 'index.html', is_dir: false, size: 5 }] };

  it('takes up the terminals, their SFTP panels and the downloads the program kept open, without opening anything', async () => {
    const { wrapper, fake } = await open({ app_sessions: kept, ...sftpCommands });
    await vi.waitFor(() => expect(panes(wrapper)).toHaveLength(3));
    const [web, db, lone] = panes(wrapper);
    expect(fake.callsOf('ssh_connect')).toEqual([]);
    expect([web, db, lone].map((p) => p.attributes('data-status'))).toEqual(['connected', 'connected', 'closed']);
    expect(web.text()).toContain('ayse@web.local');
    await vi.waitFor(() => expect(web.find('.xterm-rows').text()).toContain('eski satır'));
    // Output up to `end` is on the screen already: only what follows it is written and acknowledged.
    fake.emit('ssh://output', { session_id: 't1', offset: 90, data: bytes('0123456789') });
    fake.emit('ssh://output', { session_id: 't1', offset: 96, data: bytes('6789yeni') });
    await vi.waitFor(() => expect(web.find('.xterm-rows').text()).toContain('yeni'));
    expect(web.find('.xterm-rows').text()).not.toContain('6789');
    await vi.waitFor(() => expect(fake.callsOf('ssh_ack').map((c) => c.args)).toEqual([{ sessionId: 't1', bytes: 4 }]));
    await typeInto(web, 'ls\r');
    expect(fake.callsOf('ssh_write').map((c) => c.args)).toEqual([{ sessionId: 't1', data: 'ls\r' }]);
    // The SFTP panels are open on their sessions: the terminal's on the folder it showed, the lone one from its home.
    await vi.waitFor(() => expect(fake.callsOf('sftp_list').map((c) => c.args)).toEqual(expect.arrayContaining([{ sessionId: 't1:sftp', path: '/srv/site' }, { sessionId: 'lone', path: '/home/ayse' }])));
    expect(fake.callsOf('sftp_connect')).toEqual([]);
    expect(web.text()).toContain('index.html');
    // The download goes on in the list until its end is told; the upload is no download.
    const row = () => wrapper.find('.sftp-downloads').text();
    expect(row()).toContain('big.iso');
    expect(row()).not.toContain('a.txt');
    fake.emit('sftp://transfer_ended', { ...kept.transfers[0], error: null });
    await vi.waitFor(() => expect(wrapper.find('.sftp-downloads [data-download]').attributes('data-download')).toBe('done'));
  });
});

describe('SSH screen form and saved list', () => {
  const inputs = (wrapper) => ({
    host: wrapper.find('input[placeholder="Host (örn. 1.2.3.4)"]'),
    user: wrapper.find('input[placeholder="Kullanıcı"]'),
    port: wrapper.find('input[placeholder="22"]'),
  });
  const button = (wrapper, label) => wrapper.findAll('button').find((b) => b.text() === label);
  const flashOf = (wrapper) => wrapper.find('[data-flash]').text();

  it('asks for host and user, saves the ssh data, reloads the list', async () => {
    const { wrapper, api } = await open();
    api.routes['POST /connections'] = { status: 201, body: { id: 12 } };
    await button(wrapper, 'Kaydet').trigger('click');
    expect(flashOf(wrapper)).toBe('Host ve kullanıcı adı gerekli');
    const f = inputs(wrapper);
    await f.host.setValue('10.0.0.5');
    await f.user.setValue('root');
    await f.port.setValue('abc');
    await button(wrapper, 'Kaydet').trigger('click');
    await flushPromises();
    expect(api.requests.find((r) => r.method === 'POST').body).toEqual({
      type: 'ssh',
      name: 'root@10.0.0.5',
      connectionData: { host: '10.0.0.5', port: 22, username: 'root' },
    });
    expect(flashOf(wrapper)).toBe('Bağlantı kaydedildi');
    expect(api.requests.filter((r) => r.path === '/connections/type/ssh')).toHaveLength(2);
  });

  it('a loaded key is left out unless kept, and says so', async () => {
    const { wrapper, api, fake } = await open({ ssh_read_key_file: 'anahtar-metni\nk\n' });
    fake.on('plugin:dialog|open', '/home/ayse/.ssh/id_ed25519');
    api.routes['POST /connections'] = { status: 201, body: {} };
    await button(wrapper, 'Anahtar dosyası seç').trigger('click');
    await flushPromises();
    expect(fake.callsOf('ssh_read_key_file')[0].args).toEqual({ path: '/home/ayse/.ssh/id_ed25519' });
    expect(flashOf(wrapper)).toBe('Anahtar yüklendi');
    expect(wrapper.text()).toContain('id_ed25519');
    expect(wrapper.find('input[placeholder="Anahtar şifresi (varsa)"]').exists()).toBe(true);
    const f = inputs(wrapper);
    await f.host.setValue('h');
    await f.user.setValue('u');
    await wrapper.find('#ssh-keep-key').setValue(false);
    await button(wrapper, 'Kaydet').trigger('click');
    await flushPromises();
    expect(api.requests.find((r) => r.method === 'POST').body.connectionData).toEqual({ host: 'h', port: 22, username: 'u' });
    expect(flashOf(wrapper)).toBe('Kaydedildi (anahtar saklanmadı; bağlanırken seçilir)');
    await button(wrapper, 'Bağlan').trigger('click');
    await flushPromises();
    expect(fake.callsOf('ssh_connect')[0].args.privateKey).toBe('anahtar-metni\nk\n');
  });

  it('a failed save and a failed delete say so', async () => {
    const { wrapper, api } = await open();
    api.routes['POST /connections'] = { status: 500, body: { error: 'db' } };
    api.routes['DELETE /connections/11'] = { status: 404, body: { error: 'yok' } };
    const f = inputs(wrapper);
    await f.host.setValue('h');
    await f.user.setValue('u');
    await button(wrapper, 'Kaydet').trigger('click');
    await flushPromises();
    expect(flashOf(wrapper)).toBe('Kaydedilemedi');
    await wrapper.find('[data-conn] [aria-label="Sil"]').trigger('click');
    await wrapper.find('.dlg').findAll('button').at(1).trigger('click');
    await flushPromises();
    expect(flashOf(wrapper)).toBe('Silinemedi');
  });

  it('deletes after the confirmation and reloads', async () => {
    const { wrapper, api } = await open();
    api.routes['DELETE /connections/11'] = { status: 200, body: { ok: true } };
    api.routes['GET /connections/type/ssh'] = { body: [] };
    await wrapper.find('[data-conn] [aria-label="Sil"]').trigger('click');
    expect(wrapper.find('.dlg').text()).toContain('“web” silinsin mi?');
    await wrapper.find('.dlg').findAll('button').at(1).trigger('click');
    await flushPromises();
    expect(flashOf(wrapper)).toBe('Silindi');
    expect(wrapper.text()).toContain('Kayıtlı bağlantı yok.');
  });

  it('a failed list says so rather than showing an empty one', async () => {
    const { wrapper } = await open({}, { status: 500, body: { error: 'x' } });
    expect(wrapper.text()).toContain('Kayıtlı bağlantılar yüklenemedi.');
    expect(wrapper.text()).not.toContain('Kayıtlı bağlantı yok.');
  });
});

describe('SSH screen gates', () => {
  it.each([
    [false, { id: 1 }, 'SSH terminali yalnız masaüstü uygulamasında çalışır.'],
    [true, null, 'SSH için giriş yap.'],
  ])('desktop %s, user %j', async (desktop, user, text) => {
    const api = stubFetch({});
    const { wrapper } = await mountScreen(() => import('./SshView.vue'), { path: '/server/ssh', desktop, user });
    expect(wrapper.text()).toContain(text);
    expect(wrapper.find('[data-pane]').exists()).toBe(false);
    expect(api.requests).toEqual([]);
  });
});

describe('SSH screen at 700 px', () => {
  afterEach(() => window.happyDOM.setInnerWidth(1024));

  it('stacks a second connection and shows the list or the stage', async () => {
    window.happyDOM.setInnerWidth(700);
    const { wrapper } = await open();
    const stage = () => wrapper.find('main.main');
    const side = () => wrapper.find('aside.side');
    expect(stage().isVisible()).toBe(false);
    await wrapper.find('[data-conn]').trigger('click');
    await flushPromises();
    expect(side().isVisible()).toBe(false);
    await wrapper.find('[data-back]').trigger('click');
    expect(side().isVisible()).toBe(true);
    await wrapper.find('[data-conn]').trigger('click');
    await flushPromises();
    const split = wrapper.findComponent({ name: 'SshLayout' }).props('node');
    expect([split.kind, split.dir]).toEqual(['split', 'col']);
    expect(panes(wrapper)[1].classes()).toContain('active');
  });
});
