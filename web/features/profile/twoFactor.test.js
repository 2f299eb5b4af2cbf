import { afterEach, describe, expect, it, vi } from 'vitest';
import { flushPromises } from '@vue/test-utils';
import QRCode from 'qrcode';
import { mountScreen, uninstallFake } from '../../testing/mountScreen.js';
import { stubFetch } from '../../testing/stubFetch.js';
import { qrDataUrl } from './qr.js';

afterEach(() => {
  uninstallFake();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

const URL_TEXT = 'otpauth://totp/Mirola:demo?secret=JBSWY3DPEHPK3PXP&issuer=Mirola';

// A canvas that records what is drawn on it.
function recordingCanvas() {
  const rects = [];
  const g = { fillRect: (...r) => rects.push([g.fillStyle, ...r]), fillStyle: '' };
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(g);
  vi.spyOn(HTMLCanvasElement.prototype, 'toDataURL').mockImplementation(function toDataURL() {
    return `data:image/png;base64,${this.width}x${this.height}`;
  });
  return rects;
}

describe('qrDataUrl', () => {
  it('draws each dark module at 5 px inside an 8 px margin, level M', () => {
    const rects = recordingCanvas();
    const { modules } = QRCode.create(URL_TEXT, { errorCorrectionLevel: 'M' });
    const side = modules.size * 5 + 16;
    expect(qrDataUrl(URL_TEXT)).toBe(`data:image/png;base64,${side}x${side}`);
    expect(rects[0]).toEqual(['#ffffff', 0, 0, side, side]);
    const dark = rects.slice(1);
    expect(dark.length).toBe(modules.data.filter(Boolean).length);
    expect(dark.every(([color, x, y, w, h]) => color === '#000000' && w === 5 && h === 5 && (x - 8) % 5 === 0 && (y - 8) % 5 === 0)).toBe(true);
    const [, x, y] = dark[dark.length - 1];
    expect(modules.get((y - 8) / 5, (x - 8) / 5)).toBeTruthy();
  });

  it.each([
    ['a text too long for a code', 'x'.repeat(3000), true],
    ['no drawing context', URL_TEXT, false],
  ])('gives no image for %s, and logs nothing', (_, text, canvas) => {
    if (canvas) recordingCanvas();
    else vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(null);
    const logged = ['log', 'warn', 'error', 'info', 'debug'].map((m) => vi.spyOn(console, m));
    expect(qrDataUrl(text)).toBe('');
    for (const spy of logged) expect(spy).not.toHaveBeenCalled();
  });
});

describe('TwoFactorCard', () => {
  const SETUP = { otpauthUrl: URL_TEXT, secret: 'JBSWY3DPEHPK3PXP', issuer: 'Mirola', account: 'demo' };
  const CODES = ['AAAAA-11111', 'BBBBB-22222'];

  async function mountCard(routes) {
    recordingCanvas();
    const api = stubFetch({ 'GET /auth/2fa': { status: 200, body: { enabled: false } }, ...routes });
    const m = await mountScreen(() => import('./TwoFactorCard.vue'), {
      path: '/profile', user: { id: 1, username: 'demo' }, desktop: true, native: { commands: { clip_write_text: null } },
    });
    const button = (label) => m.screen.findAll('button').find((b) => b.text() === label);
    const flashes = () => m.screen.emitted('flash') || [];
    return { ...m, api, button, flashes };
  }

  it('set-up → scan → enable with spaces removed → codes copied as a secret → idle, on', async () => {
    let enabled = false;
    const { screen, api, button, flashes, fake } = await mountCard({
      'GET /auth/2fa': () => ({ status: 200, body: enabled ? { enabled: true, recoveryCodesLeft: 2 } : { enabled: false } }),
      'POST /auth/2fa/setup': { status: 200, body: SETUP },
      'POST /auth/2fa/enable': () => { enabled = true; return { status: 200, body: { recoveryCodes: CODES } }; },
    });
    expect(screen.find('.tf-tag').text()).toBe('kapalı');
    await button('Kurulumu başlat').trigger('click');
    await flushPromises();
    expect(screen.find('img[alt=QR]').attributes('src')).toMatch(/^data:image\/png/);
    expect(screen.text()).toContain('Mirola · demo · 10 dk içinde tamamla');

    await screen.find('input[name=totp-code]').setValue('12345');
    await screen.find('form').trigger('submit');
    await flushPromises();
    expect(flashes().at(-1)).toEqual(['err', 'Uygulamadaki 6 haneli kodu gir']);
    expect(api.requests.filter((r) => r.path === '/auth/2fa/enable')).toEqual([]);

    await screen.find('input[name=totp-code]').setValue('123 456');
    await screen.find('form').trigger('submit');
    await flushPromises();
    expect(api.requests.find((r) => r.path === '/auth/2fa/enable').body).toEqual({ code: '123456' });
    expect(flashes().at(-1)).toEqual(['ok', 'İki adımlı doğrulama açıldı']);
    expect(screen.emitted('changed')).toHaveLength(1);
    expect(screen.findAll('.grid code').map((c) => c.text())).toEqual(CODES);

    await button('Hepsini kopyala').trigger('click');
    await flushPromises();
    expect(fake.callsOf('clip_write_text').map((c) => c.args)).toEqual([{ text: CODES.join('\n'), secret: true }]);
    expect(flashes().at(-1)).toEqual(['ok', 'Kurtarma kodları kopyalandı']);
    expect(button('Tamam').attributes('disabled')).toBeDefined();
    await screen.find('#codes-saved').setValue(true);
    await button('Tamam').trigger('click');
    expect(screen.find('.tf-tag').text()).toBe('açık');
    expect(screen.text()).toContain('Kalan kurtarma kodu: 2');
    expect(screen.find('.grid').exists()).toBe(false);
  });

  it.each([
    ['a 404 is silent and shows no state', { status: 404, body: {} }, null],
    ['another failure shows its text', { status: 500, body: { error: 'Bakımda' } }, 'Bakımda'],
  ])('loading: %s', async (_, answer, message) => {
    const { screen, button, flashes } = await mountCard({ 'GET /auth/2fa': answer });
    expect(button('Kurulumu başlat')).toBeUndefined();
    expect(flashes()).toEqual(message ? [['err', message]] : []);
    expect(screen.find('.tf-tag').text()).toBe('kapalı');
  });

  it('on without a count shows "—"; off and new codes check the code before any call', async () => {
    const { screen, api, button, flashes } = await mountCard({
      'GET /auth/2fa': { status: 200, body: { enabled: true } },
      'POST /auth/2fa/recovery-codes': { status: 200, body: { recoveryCodes: CODES } },
    });
    expect(screen.text()).toContain('Kalan kurtarma kodu: —');
    await button('Kapat').trigger('click');
    const vm = screen.vm.$.setupState;
    vm.off = { open: true, password: 'pw', code: '12345' };
    await vm.turnOff();
    expect(flashes().at(-1)).toEqual(['err', 'Şifre ve kod gerekli']);
    vm.regen = { open: true, code: ' 12345 ' };
    await vm.newCodes();
    expect(flashes().at(-1)).toEqual(['err', 'Uygulama kodunu gir']);
    expect(api.requests.filter((r) => r.method === 'POST')).toEqual([]);
    vm.regen = { open: true, code: ' 654321 ' };
    await vm.newCodes();
    await flushPromises();
    expect(api.requests.find((r) => r.path === '/auth/2fa/recovery-codes').body).toEqual({ code: '654321' });
    expect(screen.findAll('.grid code').map((c) => c.text())).toEqual(CODES);
  });
});
