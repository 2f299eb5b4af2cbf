import { afterEach, describe, expect, it, vi } from 'vitest';
import { flushPromises } from '@vue/test-utils';
import { mountScreen, uninstallFake } from '../../testing/mountScreen.js';
import { canRetry, menuOf, panelSize, statusLine } from './panelText.js';

afterEach(() => {
  uninstallFake();
  document.body.replaceChildren();
});

describe('panel texts', () => {
  it.each([
    [0, '0 B'],
    [512, '512.0 B'],
    [1024, '1.0 KB'],
  ])('size of %s is %j', (bytes, text) => expect(panelSize(bytes)).toBe(text));

  const base = { id: 1, name: 'r.pdf', loaded: 40, total: 100 };
  it.each([
    [{ status: 'downloading' }, '40%'],
    [{ status: 'downloading', speed: 1536, eta: 125 }, '40% · 1.5 KB/sn · ~2dk 5sn'],
    [{ status: 'downloading', total: 0, loaded: 2048 }, '2.0 KB'],
    [{ status: 'paused' }, 'Duraklatıldı · 40%'],
    [{ status: 'done', path: '/p' }, 'Tamamlandı · açmak için tıkla'],
    [{ status: 'error', error: 'HTTP 500' }, 'HTTP 500'],
    [{ status: 'error' }, 'Hata'],
    [{ status: 'error', error: 'Diskte yer kalmadı (os error 28)' }, 'Diskte yer kalmadı: yer açıp yeniden deneyin'],
    [{ status: 'error', error: 'No space left on device (os error 28)' }, 'Diskte yer kalmadı: yer açıp yeniden deneyin'],
    [{ status: 'error', error: 'İzin yok (os error 13)' }, 'İzin yok'],
    [{ status: 'error', error: 'İndirilemedi: os error 28 gibi' }, 'İndirilemedi: os error 28 gibi'],
  ])('status line of %j', (patch, line) => expect(statusLine({ ...base, ...patch })).toBe(line));

  it.each([
    [{ status: 'error', srcPath: '/storage/download/f1' }, true],
    [{ status: 'error' }, false],
    [{ status: 'error', folder: true, srcPath: '/x' }, false],
    [{ status: 'done', srcPath: '/storage/download/f1' }, false],
  ])('retry of %j: %s', (task, can) => expect(canRetry({ ...base, ...task })).toBe(can));

  const labels = (task, desktop) => menuOf({ ...base, ...task }, desktop).map((i) => i.label + (i.danger ? '!' : ''));
  it.each([
    [{ status: 'downloading' }, true, ['Duraklat', 'İptal Et!']],
    [{ status: 'paused' }, true, ['Devam Et', 'İptal Et!']],
    [{ status: 'done', path: '/p' }, true, ['Aç', 'Klasörü Aç', 'Dosyayı Sil!']],
    [{ status: 'done' }, true, ['Klasörü Aç', 'Listeden Sil!']],
    [{ status: 'done', path: '/p' }, false, ['Aç', 'Listeden Sil!']],
    [{ status: 'error' }, false, ['Devam Et', 'Listeden Sil!']],
    [{ status: 'error', folder: true, path: '/root' }, true, ['Listeden Sil!']],
  ])('menu of %j (desktop %s)', (task, desktop, menu) => expect(labels(task, desktop)).toEqual(menu));
});

const mountPanel = (options) => mountScreen(() => import('./DownloadsPanel.vue'), { path: '/', attachTo: document.body, ...options });

describe('panel', () => {
  it('shows "Henüz indirme yok." and no folder buttons on the web', async () => {
    const { screen } = await mountPanel();
    expect(screen.text()).toContain('Henüz indirme yok.');
    expect(screen.text()).toContain('Bitenleri Temizle');
    expect(screen.text()).not.toContain('Klasörü Değiştir');
    await screen.find('.head').trigger('click');
    expect(screen.text()).not.toContain('Henüz indirme yok.');
  });

  it('a download that found the disk full says so in Turkish and "Tekrar dene" downloads it again', async () => {
    const { screen, fake } = await mountPanel({ desktop: true, native: { http: () => ({ status: 200, body: 'içerik' }) } });
    const engine = await import('./engine.js');
    fake.on('plugin:fs|write', () => {
      throw 'Diskte yer kalmadı (os error 28)';
    });
    await engine.startDownload('/storage/download/f1', 'rapor.pdf');
    await flushPromises();
    const line = screen.find('.task .line');
    expect(line.text()).toBe('Diskte yer kalmadı: yer açıp yeniden deneyin');
    expect(line.attributes('title')).toBe('Diskte yer kalmadı (os error 28)');
    fake.off('plugin:fs|write');
    await screen.find('button[aria-label="Tekrar dene"]').trigger('click');
    await vi.waitFor(() => expect(screen.find('.task .line').text()).toBe('Tamamlandı · açmak için tıkla'));
    expect(fake.fs.text('/home/omni/Downloads/omnidesk/rapor.pdf')).toBe('içerik');
    expect(screen.find('button[aria-label="Tekrar dene"]').exists()).toBe(false);
  });

  it('"Dosyayı Sil" asks, then deletes the file and removes the task', async () => {
    const { screen, fake } = await mountPanel({ desktop: true });
    const { useDownloadsStore } = await import('./store.js');
    const store = useDownloadsStore();
    fake.fs.write('/home/omni/Downloads/omnidesk/rapor.pdf', 'x');
    const t = store.add('rapor.pdf');
    store.update(t.id, { status: 'done', path: '/home/omni/Downloads/omnidesk/rapor.pdf', loaded: 1, total: 1 });
    await flushPromises();
    expect(screen.text()).toContain('Klasörü Değiştir');
    expect(screen.find('.badge, .p-badge').exists()).toBe(false);
    await screen.find('.task').trigger('contextmenu', { clientX: 10, clientY: 10 });
    const items = [...document.querySelectorAll('.ctx__item')];
    expect(items.map((b) => b.textContent.trim())).toEqual(['Aç', 'Klasörü Aç', 'Dosyayı Sil']);
    items[2].click();
    await flushPromises();
    expect(document.body.textContent).toContain('“rapor.pdf” diskten silinsin mi?');
    [...document.querySelectorAll('.dlg button')].find((b) => b.textContent.trim() === 'Sil').click();
    await flushPromises();
    expect(fake.fs.exists('/home/omni/Downloads/omnidesk/rapor.pdf')).toBe(false);
    expect(store.tasks).toEqual([]);
  });
});
