import { afterEach, describe, expect, it } from 'vitest';
import { flushPromises } from '@vue/test-utils';
import { mountScreen, uninstallFake } from '../../testing/mountScreen.js';
import { barWidth, baseName, extractedText, ipRows, parentFolder, pingArgs, pingPresets, saveOptions, siteHost } from './toolsText.js';
import { sizeText } from '../../core/format.js';

const mounted = [];
afterEach(() => {
  while (mounted.length) mounted.pop().unmount();
  uninstallFake();
});

const buttonOf = (w, text) => w.findAll('button').find((b) => b.text().trim() === text);
const click = async (w, text) => {
  await buttonOf(w, text).trigger('click');
  await flushPromises();
};

describe('texts and inputs', () => {
  it.each([
    ['https://example.test/a/b', 'example.test'],
    ['  http://example.test:8080/x ', 'example.test:8080'],
    ['example.test', 'example.test'],
    ['HTTPS://Example.test', 'Example.test'],
  ])('site host of %j is %j', (input, host) => expect(siteHost(input)).toBe(host));

  it.each([
    [' 10.0.0.1 ', '', '', { host: '10.0.0.1', port: 443, count: 4 }],
    ['h', 0, 0, { host: 'h', port: 443, count: 4 }],
    ['h', 22, 25, { host: 'h', port: 22, count: 25 }],
    ['   ', 22, 2, null],
  ])('ping of %j port %j count %j', (host, port, count, args) => expect(pingArgs(host, port, count)).toEqual(args));

  const publicHosts = ['1.1.1.1', '8.8.8.8', 'github.com', 'google.com'];
  it.each([
    ['https://api.mirola.app', publicHosts],
    ['http://127.0.0.1:18080', ['127.0.0.1:18080', 'localhost']],
    ['http://127.8.9.10', ['127.8.9.10:80', 'localhost']],
    ['http://localhost:3000/', ['localhost:3000', 'localhost']],
    ['http://[::1]:9', ['::1:9', 'localhost']],
    ['https://127.0.0.1.example.test', publicHosts],
    ['not a url', publicHosts],
  ])('ping presets for a platform at %j', (origin, targets) =>
    expect(pingPresets(origin).map((p) => (p.port ? `${p.host}:${p.port}` : p.host))).toEqual(targets));

  it.each([[150, 50], [450, 100], [300, 100], [0.3, 0.1]])('bar of %s ms is %s %%', (ms, width) =>
    expect(barWidth(ms)).toBeCloseTo(width));

  it('IP grid rows: "-" for missing values, the country code "-" when missing, latitude 0 shown', () => {
    const rows = Object.fromEntries(ipRows({ city: 'Ankara', country_name: 'Türkiye', latitude: 0, longitude: 32.8 }));
    expect(rows).toEqual({
      Şehir: 'Ankara', Bölge: '-', Ülke: 'Türkiye (-)', ISP: '-', ASN: '-', Posta: '-', Timezone: '-', Koordinat: '0, 32.8',
    });
    const none = Object.fromEntries(ipRows({ country_code: 'TR' }));
    expect([none.Ülke, none.Koordinat]).toEqual(['-', '-']);
    expect(Object.fromEntries(ipRows({ country_name: 'X', country_code: 'XX' })).Ülke).toBe('X (XX)');
  });

  it.each([
    [0, '0 B'], [undefined, '0 B'], [512, '512.0 B'], [1536, '1.5 KB'], [1024 ** 5 * 3000, '3000.0 PB'],
  ])('archive size of %s is %j', (bytes, text) => expect(sizeText(bytes, {})).toBe(text));

  it.each([
    ['/home/omni/a.zip', 'a.zip', '/home/omni'],
    ['C:\\Users\\o\\b.tar.gz', 'b.tar.gz', 'C:\\Users\\o'],
    ['/home/omni/x\\y.rar', 'y.rar', '/home/omni/x'],
    ['plain.7z', 'plain.7z', 'plain.7z'],
  ])('base name and folder of %j', (path, base, folder) => {
    expect(baseName(path)).toBe(base);
    expect(parentFolder(path)).toBe(folder);
  });

  it.each([[0, 'Çıkarıldı'], [12, '12 öğe çıkarıldı'], [1, '1 öğe çıkarıldı']])('extracted %s', (n, text) =>
    expect(extractedText(n)).toBe(text));

  it.each([
    ['zip', 'arsiv.zip', { name: 'ZIP', extensions: ['zip'] }],
    ['tar.gz', 'arsiv.tar.gz', { name: 'TAR.GZ', extensions: ['gz'] }],
  ])('save dialog of %s', (format, name, filter) =>
    expect(saveOptions(format)).toEqual({ title: 'Arşivi kaydet', defaultPath: name, filters: [filter] }));
});

const HOME_IP = { ip: '127.0.0.1', city: 'Yerel', country_name: 'Test', country_code: 'TS' };

async function network(commands = {}) {
  const m = await mountScreen(() => import('./NetworkView.vue'), {
    path: '/tools/network',
    desktop: true,
    native: { commands: { net_ip_info: HOME_IP, clip_write_text: null, ...commands } },
  });
  mounted.push(m.wrapper);
  const tab = async (label) => {
    await m.wrapper.findAll('[role="tab"]').find((t) => t.text() === label).trigger('click');
    await flushPromises();
  };
  const panel = () => m.wrapper.find('[role="tabpanel"]:not([style*="none"])');
  return { ...m, tab, panel };
}

describe('network page', () => {
  it('asks for the own IP on opening and again each time it is shown', async () => {
    const { wrapper, fake, router } = await network();
    expect(fake.callsOf('net_ip_info').map((c) => c.args)).toEqual([{ query: '' }]);
    expect(wrapper.text()).toContain('127.0.0.1');
    expect(wrapper.text()).toContain('Test (TS)');
    await router.push('/elsewhere');
    await router.push('/tools/network');
    await flushPromises();
    expect(fake.callsOf('net_ip_info')).toHaveLength(2);
  });

  it('site check: HTTPS and HTTP on the host, DNS of the host keeping A and AAAA, failures as "Erişilemez"', async () => {
    const { wrapper, fake, tab, panel } = await network({
      net_http: ({ url }) => {
        if (url.startsWith('https:')) throw 'TLS hatası';
        return { ok: false, status: 503, statusText: 'Service Unavailable', headers: [], elapsedMs: 12, finalUrl: url, serverIp: null };
      },
      net_dns: [{ type: 'A', value: '192.0.2.10' }, { type: 'MX', value: '10 mx.' }, { type: 'AAAA', value: '2001:db8::1' }],
    });
    await tab('Site Kontrol');
    await panel().find('input').setValue('https://example.test/a/b');
    await click(panel(), 'Kontrol');
    expect(fake.callsOf('net_http').map((c) => c.args)).toEqual([
      { url: 'https://example.test', method: 'GET' },
      { url: 'http://example.test', method: 'GET' },
    ]);
    expect(fake.callsOf('net_dns').map((c) => c.args)).toEqual([{ name: 'example.test' }]);
    const text = panel().text();
    expect(text).toContain('Erişilemez');
    expect(text).toContain('503 Service Unavailable');
    expect(text).toContain('12ms');
    expect(text).toContain('192.0.2.10');
    expect(text).toContain('2001:db8::1');
    expect(text).not.toContain('mx.');
    expect(wrapper.text()).not.toContain('TLS hatası');
    expect(panel().find('.card.bad').text()).toContain('HTTPS');
  });

  it.each([
    [['', ''], { port: 443, count: 4 }],
    [[0, 0], { port: 443, count: 4 }],
    [[8080, 25], { port: 8080, count: 25 }],
  ])('ping with port and count %j sends %j', async ([port, count], sent) => {
    const { fake, tab, panel } = await network({ net_tcp_ping: { host: 'h', port: 1, sent: 4, received: 4, timesMs: [], avgMs: 1, minMs: 1, maxMs: 1 } });
    await tab('Ping');
    const [host, portInput, countInput] = panel().findAll('input');
    await host.setValue(' h ');
    await portInput.setValue(port);
    await countInput.setValue(count);
    await click(panel(), 'Ping');
    expect(fake.callsOf('net_tcp_ping').map((c) => c.args)).toEqual([{ host: 'h', ...sent }]);
  });

  it.each([0, 1, 2])('Enter in ping field %i pings', async (field) => {
    const { fake, tab, panel } = await network({ net_tcp_ping: { host: 'h', port: 1, sent: 4, received: 4, timesMs: [], avgMs: 1, minMs: 1, maxMs: 1 } });
    await tab('Ping');
    const inputs = panel().findAll('input');
    await inputs[0].setValue('h');
    await inputs[field].trigger('keydown', { key: 'Enter' });
    await flushPromises();
    expect(fake.callsOf('net_tcp_ping').map((c) => c.args.host)).toEqual(['h']);
  });

  it('a blank ping host sends nothing; a preset replaces the host', async () => {
    const { fake, tab, panel } = await network({ net_tcp_ping: { host: '1.1.1.1', port: 443, sent: 4, received: 4, timesMs: [], avgMs: 1, minMs: 1, maxMs: 1 } });
    await tab('Ping');
    await panel().find('input').setValue('   ');
    await click(panel(), 'Ping');
    expect(fake.callsOf('net_tcp_ping')).toHaveLength(0);
    await panel().find('.chip').trigger('click');
    await flushPromises();
    expect(fake.callsOf('net_tcp_ping')[0].args.host).toBe('1.1.1.1');
    expect(panel().find('input').element.value).toBe('1.1.1.1');
  });

  it('ping results: bars per success; no answer shows "0/4 yanıt", no averages and the note', async () => {
    let answer = { host: 'h', port: 443, sent: 3, received: 2, timesMs: [150, 450], avgMs: 300, minMs: 150, maxMs: 450 };
    const { tab, panel } = await network({ net_tcp_ping: () => answer });
    await tab('Ping');
    await panel().find('input').setValue('h');
    await click(panel(), 'Ping');
    expect(panel().findAll('.fill').map((f) => f.attributes('style'))).toEqual(['width: 50%;', 'width: 100%;']);
    expect(panel().text()).toContain('2/3 yanıt');
    expect(panel().text()).toContain('ort 300ms');
    answer = { host: 'h', port: 1, sent: 4, received: 0, timesMs: [], avgMs: null, minMs: null, maxMs: null };
    await click(panel(), 'Ping');
    expect(panel().findAll('.ping p span').map((s) => s.text())).toEqual(['0/4 yanıt']);
    expect(panel().find('.ping strong').text()).toBe('h:1');
    expect(panel().text()).toContain('Yanıt yok (port kapalı veya host erişilemez).');
  });

  it('DNS: "Kayıt bulunamadı." for typed but unqueried text and for an empty answer; a record copies its value', async () => {
    const { fake, tab, panel, wrapper } = await network({ net_dns: [{ type: 'TXT', value: 'v=spf1' }] });
    await tab('DNS');
    expect(panel().text()).not.toContain('Kayıt bulunamadı.');
    await panel().find('input').setValue('example.test');
    expect(panel().text()).toContain('Kayıt bulunamadı.');
    await click(panel(), 'Sorgula');
    await panel().find('.records li').trigger('click');
    await flushPromises();
    expect(fake.callsOf('clip_write_text').map((c) => c.args)).toEqual([{ text: 'v=spf1' }]);
    expect(wrapper.text()).toContain('Kopyalandı');
    fake.on('net_dns', []);
    await click(panel(), 'Sorgula');
    expect(panel().text()).toContain('Kayıt bulunamadı.');
  });

  it('Enter while the own-IP query runs queues the lookup; the old answer stays until the new one arrives', async () => {
    let answer;
    const { fake, tab, panel } = await network({ net_ip_info: () => new Promise((resolve) => (answer = resolve)) });
    await tab('IP Sorgula');
    await panel().find('input').setValue('8.8.8.8');
    await panel().find('input').trigger('keydown', { key: 'Enter' });
    await flushPromises();
    expect(fake.callsOf('net_ip_info').map((c) => c.args.query)).toEqual(['']);
    answer(HOME_IP);
    await flushPromises();
    expect(fake.callsOf('net_ip_info').map((c) => c.args.query)).toEqual(['', '8.8.8.8']);
    answer({ ...HOME_IP, ip: '8.8.8.8', city: 'Dağ' });
    await flushPromises();
    expect(panel().text()).toContain('Dağ');

    await panel().find('input').setValue('1.1.1.1');
    await panel().find('input').trigger('keydown', { key: 'Enter' });
    await flushPromises();
    expect(panel().text()).toContain('Dağ');
    answer({ ...HOME_IP, ip: '1.1.1.1', city: 'Bulut' });
    await flushPromises();
    expect(panel().text()).toContain('Bulut');
  });

  it('a rejected command shows its text unchanged; IP lookup shows "Bulunamadı: {reason}"', async () => {
    const { wrapper, fake, tab, panel } = await network({
      net_http: () => {
        throw 'İstek zaman aşımına uğradı';
      },
      net_ip_info: ({ query }) => (query ? { error: true, reason: 'Invalid IP Address' } : HOME_IP),
    });
    await tab('Headers');
    await panel().find('input').setValue(' https://x.test ');
    await click(panel(), 'Getir');
    expect(fake.callsOf('net_http')[0].args).toEqual({ url: 'https://x.test', method: 'GET' });
    expect(wrapper.find('.error').text()).toBe('İstek zaman aşımına uğradı');
    await tab('IP Sorgula');
    await panel().find('input').setValue(' nope ');
    await click(panel(), 'Sorgula');
    expect(fake.callsOf('net_ip_info')[1].args).toEqual({ query: 'nope' });
    expect(wrapper.find('.error').exists()).toBe(false);
    expect(panel().text()).toContain('Bulunamadı: Invalid IP Address');
  });

  it('headers: the status line and every pair in the table; a row copies its value', async () => {
    const { fake, tab, panel } = await network({
      net_http: { ok: true, status: 200, statusText: 'OK', headers: [['content-type', 'text/html'], ['x-raw', '']], elapsedMs: 7, finalUrl: 'https://x.test/', serverIp: '127.0.0.1' },
    });
    await tab('Headers');
    await panel().find('input').setValue('x.test');
    await click(panel(), 'Getir');
    expect(panel().findAll('.status > *').map((s) => s.text())).toEqual(['200 OK', '7ms', '· 127.0.0.1', '· https://x.test/']);
    const rows = panel().findAll('tbody tr');
    expect(rows.map((r) => r.text())).toEqual(['content-typetext/html', 'x-raw']);
    await rows[0].find('td').trigger('click');
    await flushPromises();
    expect(fake.callsOf('clip_write_text').map((c) => c.args.text)).toEqual(['text/html']);
  });
});

async function archivePage(commands = {}) {
  const m = await mountScreen(() => import('./ArchiveView.vue'), { path: '/tools/archive', desktop: true, native: { commands } });
  mounted.push(m.wrapper);
  const { useJobsStore } = await import('../../core/jobs.js');
  return { ...m, jobs: useJobsStore() };
}
const modeTo = async (w, label) => {
  await w.findAll('.p-togglebutton').find((b) => b.text() === label).trigger('click');
  await flushPromises();
};

describe('archive page', () => {
  it('lists the chosen archive under its base name; a list error stays under the name and extraction stays possible', async () => {
    const { wrapper, fake } = await archivePage({
      'plugin:dialog|open': '/home/omni/a.zip',
      archive_list: [{ name: 'd/', size: 0, isDir: true }, { name: 'd/x.txt', size: 1536, isDir: false }],
    });
    await click(wrapper, 'Arşiv Seç');
    expect(fake.callsOf('plugin:dialog|open')[0].args).toMatchObject({
      title: 'Arşiv seç',
      filters: [{ name: 'Arşiv', extensions: ['zip', 'rar', '7z', 'tar', 'gz', 'tgz'] }],
    });
    expect(wrapper.find('.name').text()).toBe('a.zip · 2 öğe');
    const scroller = wrapper.findComponent({ name: 'VirtualScroller' });
    expect(scroller.props('items').map((e) => e.name)).toEqual(['d/', 'd/x.txt']);
    fake.on('plugin:dialog|open', '/home/omni/b.7z').on('archive_list', () => {
      throw '7z için önizleme yok — doğrudan çıkarın.';
    });
    await click(wrapper, 'Arşiv Seç');
    expect(wrapper.find('.name').text()).toBe('b.7z');
    expect(wrapper.find('.error').text()).toBe('7z için önizleme yok — doğrudan çıkarın.');
    expect(buttonOf(wrapper, 'Çıkar…').attributes('disabled')).toBeUndefined();
  });

  it.each([
    [12, '12 öğe çıkarıldı'],
    [0, 'Çıkarıldı'],
  ])('extraction answering %s: job done, notice %j, then "Klasörü Aç" opens the folder', async (count, text) => {
    const { wrapper, fake, jobs } = await archivePage({ 'plugin:dialog|open': '/home/omni/a.zip', archive_list: [] });
    await click(wrapper, 'Arşiv Seç');
    fake.on('plugin:dialog|open', '/home/omni/out').on('archive_extract', () => {
      expect(jobs.jobs[0]).toMatchObject({ id: 'archive-extract', label: 'Arşiv çıkarılıyor: a.zip', path: '/tools/archive', icon: 'pi pi-box', status: 'running' });
      return count;
    });
    await click(wrapper, 'Çıkar…');
    expect(fake.callsOf('plugin:dialog|open')[1].args).toMatchObject({ title: 'Çıkarılacak klasör', directory: true });
    expect(fake.callsOf('archive_extract')[0].args).toEqual({ path: '/home/omni/a.zip', dest: '/home/omni/out' });
    expect(jobs.jobs[0].status).toBe('done');
    expect(wrapper.find('.notice').text()).toBe(text);
    await click(wrapper, 'Klasörü Aç');
    expect(fake.opened).toEqual(['/home/omni/out']);
  });

  it('a failed extraction finishes the job as error and shows the text; a refused folder opening shows as the notice', async () => {
    const { wrapper, fake, jobs } = await archivePage({ 'plugin:dialog|open': '/home/omni/a.gz', archive_list: [] });
    await click(wrapper, 'Arşiv Seç');
    fake.on('archive_extract', () => {
      throw 'Desteklenmeyen format: gz';
    });
    await click(wrapper, 'Çıkar…');
    expect(jobs.jobs[0].status).toBe('error');
    expect(wrapper.find('.notice').text()).toBe('Desteklenmeyen format: gz');
    expect(buttonOf(wrapper, 'Klasörü Aç')).toBeUndefined();
    fake.on('plugin:dialog|open', '/etc').on('archive_extract', 0);
    await click(wrapper, 'Çıkar…');
    await click(wrapper, 'Klasörü Aç');
    expect(wrapper.find('.notice').text()).toMatch(/^Bu konuma erişim izni yok/);
  });

  it('cancelled dialogs invoke nothing', async () => {
    const { wrapper, fake } = await archivePage({ 'plugin:dialog|open': '/home/omni/a.zip', archive_list: [] });
    await click(wrapper, 'Arşiv Seç');
    fake.on('plugin:dialog|open', null);
    await click(wrapper, 'Çıkar…');
    await modeTo(wrapper, 'Oluştur');
    await click(wrapper, 'Dosya Ekle');
    expect(wrapper.text()).toContain('Henüz öğe eklenmedi.');
    fake.on('plugin:dialog|open', ['/home/omni/x']);
    await click(wrapper, 'Dosya Ekle');
    await click(wrapper, 'Oluştur…');
    expect(fake.callsOf('plugin:dialog|save')).toHaveLength(1);
    expect(fake.calls.filter((c) => ['archive_extract', 'archive_create'].includes(c.cmd))).toEqual([]);
  });

  it.each([
    ['ZIP', 'zip', '/home/omni/arsiv.zip'],
    ['TAR.GZ', 'tar.gz', '/home/omni/arsiv.tar.gz'],
  ])('create as %s: items once each and in order, job and notice, folder of the archive opens', async (label, format, target) => {
    const { wrapper, fake, jobs } = await archivePage({
      'plugin:dialog|open': ['/home/omni/a.txt', '/home/omni/b.txt'],
      'plugin:dialog|save': target,
      archive_create: null,
    });
    await modeTo(wrapper, 'Oluştur');
    await click(wrapper, 'Dosya Ekle');
    fake.on('plugin:dialog|open', '/home/omni/a.txt');
    await click(wrapper, 'Dosya Ekle');
    fake.on('plugin:dialog|open', '/home/omni/dir');
    await click(wrapper, 'Klasör Ekle');
    expect(fake.callsOf('plugin:dialog|open').map((c) => [c.args.title, c.args.multiple, c.args.directory])).toEqual([
      ['Dosya ekle', true, false], ['Dosya ekle', true, false], ['Klasör ekle', false, true],
    ]);
    await wrapper.findAll('.items button')[1].trigger('click');
    await wrapper.findAll('.p-togglebutton').find((b) => b.text() === label).trigger('click');
    await click(wrapper, 'Oluştur…');
    expect(fake.callsOf('plugin:dialog|save')[0].args).toEqual(saveOptions(format));
    expect(fake.callsOf('archive_create')[0].args).toEqual({ format, output: target, items: ['/home/omni/a.txt', '/home/omni/dir'] });
    expect(jobs.jobs[0]).toMatchObject({ id: 'archive-create', label: `Arşiv oluşturuluyor: ${baseName(target)}`, status: 'done' });
    expect(wrapper.find('.notice').text()).toBe('Arşiv oluşturuldu');
    await click(wrapper, 'Klasörü Aç');
    expect(fake.opened).toEqual(['/home/omni']);
  });

  it('one busy flag: while an extraction runs, creating is disabled too', async () => {
    let finish;
    const { wrapper, fake } = await archivePage({ 'plugin:dialog|open': '/home/omni/a.zip', archive_list: [] });
    await click(wrapper, 'Arşiv Seç');
    fake.on('plugin:dialog|open', '/home/omni/out').on('archive_extract', () => new Promise((r) => (finish = r)));
    await click(wrapper, 'Çıkar…');
    expect(buttonOf(wrapper, 'Çıkar…').attributes('disabled')).toBeDefined();
    await modeTo(wrapper, 'Oluştur');
    fake.on('plugin:dialog|open', '/home/omni/x');
    await click(wrapper, 'Klasör Ekle');
    expect(buttonOf(wrapper, 'Oluştur…').attributes('disabled')).toBeDefined();
    finish(3);
    await flushPromises();
    expect(buttonOf(wrapper, 'Oluştur…').attributes('disabled')).toBeUndefined();
  });
});
