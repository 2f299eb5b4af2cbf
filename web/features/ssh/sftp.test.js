import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { enableAutoUnmount, flushPromises, mount, DOMWrapper } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import PrimeVue from 'primevue/config';
import Tooltip from 'primevue/tooltip';
import { installFakeNative } from '../../core/native/fake.js';
import SftpPanel from './SftpPanel.vue';
import SftpDownloads from './SftpDownloads.vue';
import { useSshStore } from './store.js';
import { openWebLink } from './sshNative.js';

const spec = { host: 'files.local', port: '', username: 'ayse', password: '' };
const listing = {
  '/home/ayse': [
    { name: '.', is_dir: true, size: 0 },
    { name: '..', is_dir: true, size: 0 },
    { name: 'notes.txt', is_dir: false, size: 1536 },
    { name: 'empty', is_dir: false, size: 0 },
    { name: 'src', is_dir: true, size: 4096 },
  ],
  '/tmp': [{ name: 'x', is_dir: false, size: 3 }],
  '/home': [],
};

let fake;
let pinia;
beforeEach(() => {
  pinia = createPinia();
  setActivePinia(pinia);
  fake = installFakeNative({
    commands: {
      sftp_connect: null,
      sftp_close: null,
      sftp_realpath: '/home/ayse',
      sftp_list: ({ path }) => {
        if (!listing[path]) throw `Listelenemedi: ${path}`;
        return listing[path];
      },
      sftp_download: null,
    },
  });
});
// Each panel goes before the next test, so no late tooltip update outlives the page.
enableAutoUnmount(afterEach);
afterEach(() => fake.uninstall());

async function panel(props = {}) {
  const w = mount(SftpPanel, {
    props: { spec, color: '#60A5FA', syncPath: null, locked: false, ...props },
    global: { plugins: [pinia, [PrimeVue, { theme: 'none' }]], directives: { tooltip: Tooltip } },
  });
  await flushPromises();
  return w;
}
// The panel's dialogs lie on the body.
const body = new DOMWrapper(document.body);
const names = (w) => w.findAll('[data-entry] .name').map((n) => n.text());
const rowOf = (w, name) => w.findAll('[data-entry]').find((r) => r.find('.name').text() === name);

describe('SftpPanel', () => {
  it('connects with the spec, starts in the login folder, folders first, sizes of files only', async () => {
    const w = await panel();
    const [connect] = fake.callsOf('sftp_connect');
    expect(connect.args).toEqual({ sessionId: expect.stringMatching(/^[0-9a-f-]{36}$/), host: 'files.local', port: 22, username: 'ayse', password: null, privateKey: null });
    expect(fake.calls.filter((c) => c.cmd.startsWith('sftp_')).every((c) => c.args.sessionId === connect.args.sessionId)).toBe(true);
    expect(names(w)).toEqual(['src', 'empty', 'notes.txt']);
    expect(rowOf(w, 'notes.txt').find('.size').text()).toBe('1.5 KB');
    expect(rowOf(w, 'empty').find('.size').text()).toBe('');
    w.unmount();
    expect(fake.callsOf('sftp_close').map((c) => c.args)).toEqual([{ sessionId: connect.args.sessionId }]);
  });

  it('a failed connect replaces the list with its text', async () => {
    fake.on('sftp_connect', () => {
      throw 'SFTP subsystem hatası: yok';
    });
    const w = await panel();
    expect(w.find('.list').text()).toBe('SFTP subsystem hatası: yok');
    expect(fake.callsOf('sftp_list')).toHaveLength(0);
  });

  it('starts at syncPath, follows it without a word, and a crumb reports manualNav', async () => {
    const w = await panel({ syncPath: '/tmp', locked: true });
    expect(names(w)).toEqual(['x']);
    await w.setProps({ syncPath: '/home/ayse' });
    await flushPromises();
    expect(names(w)).toContain('notes.txt');
    expect(w.find('.crumbs').text().replace(/\s+/g, '')).toBe('/home/ayse');
    expect(w.emitted('manualNav')).toBeUndefined();
    await w.findAll('[data-crumb]').at(1).trigger('click');
    await flushPromises();
    expect(w.emitted('manualNav')).toHaveLength(1);
    expect(fake.callsOf('sftp_list').at(-1).args.path).toBe('/home');
    expect(w.text()).toContain('Bu klasör boş.');
  });

  it('a failed listing keeps the folder and shows the error', async () => {
    const w = await panel();
    await w.setProps({ syncPath: '/nowhere', locked: true });
    await flushPromises();
    expect(w.text()).toContain('Listelenemedi: /nowhere');
    expect(names(w)).toContain('notes.txt');
  });

  it.each([
    ['listing', '/tmp'],
    ['failure', '/nowhere'],
  ])('a late %s of a folder left behind leaves the folder now shown alone', async (_, left) => {
    const w = await panel({ locked: true });
    const held = new Map();
    fake.on('sftp_list', ({ path }) => new Promise((resolve, reject) => held.set(path, () => (listing[path] ? resolve(listing[path]) : reject(`Listelenemedi: ${path}`)))));
    await w.setProps({ syncPath: left });
    await w.setProps({ syncPath: '/home' });
    await flushPromises();
    held.get('/home')();
    await flushPromises();
    held.get(left)();
    await flushPromises();
    expect([names(w), w.find('.crumbs').text().includes('home')]).toEqual([[], true]);
    expect(w.find('[data-flash]').exists()).toBe(false);
    expect(w.text()).not.toContain('Yükleniyor…');
  });

  it.each(['', 'a/b', 'a\\b', 'a\0b'])('refuses to download a file named %j', async (name) => {
    listing['/home/ayse'].push({ name, is_dir: false, size: 1 });
    try {
      const w = await panel();
      await rowOf(w, name).find('[aria-label="İndir"]').trigger('click');
      await flushPromises();
      expect(w.text()).toContain('Geçersiz dosya adı');
      expect(fake.callsOf('sftp_download')).toHaveLength(0);
      expect(useSshStore().downloads).toEqual([]);
    } finally {
      listing['/home/ayse'].pop();
    }
  });

  it('downloads into Downloads/omnidesk and lists the download', async () => {
    let finish;
    fake.on('sftp_download', () => new Promise((r) => (finish = r)));
    const w = await panel();
    await rowOf(w, 'notes.txt').find('[aria-label="İndir"]').trigger('click');
    await flushPromises();
    expect(fake.fs.exists('/home/omni/Downloads/omnidesk')).toBe(true);
    expect(fake.callsOf('sftp_download')[0].args).toMatchObject({ remotePath: '/home/ayse/notes.txt', localPath: '/home/omni/Downloads/omnidesk/notes.txt' });
    const store = useSshStore();
    expect(store.downloads.map((d) => d.status)).toEqual(['downloading']);
    finish(null);
    await flushPromises();
    expect(store.downloads.map((d) => d.status)).toEqual(['done']);
  });

  it('uploads every file even when one fails, then says "Yüklendi" and lists again', async () => {
    fake.on('plugin:dialog|open', ['/l/a.txt', 'C:\\l\\b.txt', '/l/c.txt']);
    fake.on('sftp_upload', ({ localPath }) => {
      if (localPath.endsWith('b.txt')) throw 'Yazma hatası: dolu';
    });
    const w = await panel();
    const before = fake.callsOf('sftp_list').length;
    await w.find('[aria-label="Yükle"]').trigger('click');
    await flushPromises();
    expect(fake.callsOf('sftp_upload').map((c) => c.args.remotePath)).toEqual(['/home/ayse/a.txt', '/home/ayse/b.txt', '/home/ayse/c.txt']);
    expect(w.find('.flash').text()).toBe('Yüklendi');
    expect(fake.callsOf('sftp_list')).toHaveLength(before + 1);
  });

  it('renames, makes folders and deletes in the current folder', async () => {
    fake.on('sftp_rename', null).on('sftp_mkdir', null).on('sftp_remove', () => {
      throw 'Silinemedi: dolu';
    });
    const w = await panel();
    await rowOf(w, 'notes.txt').find('[aria-label="Yeniden adlandır"]').trigger('click');
    const input = body.find('.dlg input');
    expect(input.element.value).toBe('notes.txt');
    await input.setValue('  n2.txt ');
    await body.find('.dlg').findAll('button').at(1).trigger('click');
    await flushPromises();
    expect(fake.callsOf('sftp_rename')[0].args).toMatchObject({ from: '/home/ayse/notes.txt', to: '/home/ayse/n2.txt' });
    expect(w.find('.flash').text()).toBe('Yeniden adlandırıldı');

    await w.find('[aria-label="Yeni klasör"]').trigger('click');
    await body.find('.dlg input').setValue('yeni');
    await body.find('.dlg').findAll('button').at(1).trigger('click');
    await flushPromises();
    expect(fake.callsOf('sftp_mkdir')[0].args.path).toBe('/home/ayse/yeni');
    expect(w.find('.flash').text()).toBe('Klasör oluşturuldu');

    await rowOf(w, 'src').find('[aria-label="Sil"]').trigger('click');
    expect(body.find('.dlg').text()).toContain('“src” silinsin mi?');
    await body.find('.dlg').findAll('button').at(1).trigger('click');
    await flushPromises();
    expect(fake.callsOf('sftp_remove')[0].args).toMatchObject({ path: '/home/ayse/src', isDir: true });
    expect(w.find('.flash').text()).toBe('Silinemedi: dolu');
  });
});

describe('SftpPanel while a change or download runs', () => {
  // The answer of `cmd` waits until the test calls the function it gives.
  const holdAnswer = (cmd) => {
    let release;
    fake.on(cmd, () => new Promise((resolve) => (release = resolve)));
    return () => release(null);
  };
  const disabled = (button) => button.attributes('disabled') !== undefined;

  it('the buttons that start another change are disabled until the rename ends', async () => {
    const release = holdAnswer('sftp_rename');
    const w = await panel();
    await rowOf(w, 'notes.txt').find('[aria-label="Yeniden adlandır"]').trigger('click');
    await body.find('.dlg input').setValue('n2.txt');
    await body.find('.dlg').findAll('button').at(1).trigger('click');
    await flushPromises();
    const changers = () => [w.find('[aria-label="Yeni klasör"]'), rowOf(w, 'src').find('[aria-label="Sil"]'), rowOf(w, 'src').find('[aria-label="Yeniden adlandır"]')];
    expect(changers().map(disabled)).toEqual([true, true, true]);
    release();
    await flushPromises();
    expect(changers().map(disabled)).toEqual([false, false, false]);
  });

  it('a file being downloaded shows its button busy until it ends', async () => {
    const release = holdAnswer('sftp_download');
    const w = await panel();
    const button = () => rowOf(w, 'notes.txt').find('[aria-label="İndir"]');
    await button().trigger('click');
    await flushPromises();
    expect([disabled(button()), disabled(rowOf(w, 'empty').find('[aria-label="İndir"]'))]).toEqual([true, false]);
    release();
    await flushPromises();
    expect(disabled(button())).toBe(false);
  });
});

describe('SftpDownloads', () => {
  it('lists downloads, opens finished ones, clears the finished', async () => {
    const store = useSshStore();
    const w = mount(SftpDownloads, { global: { plugins: [pinia, [PrimeVue, { theme: 'none' }]], directives: { tooltip: Tooltip } } });
    expect(w.text()).toBe('');
    const a = store.addDownload('a.txt', '/home/omni/Downloads/omnidesk/a.txt');
    store.addDownload('b.txt', '/home/omni/Downloads/omnidesk/b.txt');
    store.settleDownload(a);
    await flushPromises();
    expect(w.text()).toContain('İndirilenler (2)');
    expect(w.findAll('[data-download]').map((r) => r.attributes('data-download'))).toEqual(['downloading', 'done']);
    await w.find('[aria-label="Klasörü aç"]').trigger('click');
    await w.find('[aria-label="Aç"]').trigger('click');
    await flushPromises();
    expect(fake.opened).toEqual(['/home/omni/Downloads/omnidesk', '/home/omni/Downloads/omnidesk/a.txt']);
    await w.find('[aria-label="Bitenleri temizle"]').trigger('click');
    expect(store.downloads.map((d) => d.name)).toEqual(['b.txt']);
  });
});

describe('terminal links', () => {
  it('opens http(s) links through the opener and nothing else', async () => {
    for (const uri of ['https://mirola.app/a', 'HTTP://127.0.0.1:8080/', 'file:///etc/passwd', 'javascript:alert(1)', 'mirola://share/x']) {
      await openWebLink(uri);
    }
    expect(fake.opened).toEqual(['https://mirola.app/a', 'HTTP://127.0.0.1:8080/']);
  });
});
