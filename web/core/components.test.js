import { afterEach, describe, expect, it, vi } from 'vitest';
import { mount, flushPromises } from '@vue/test-utils';
import InputDialog from './components/InputDialog.vue';
import ConfirmDialog from './components/ConfirmDialog.vue';
import SysDepsNotice from './components/SysDepsNotice.vue';
import { sysdeps } from './sysdeps.js';
import { suppressContextMenu } from './contextMenu.js';

afterEach(() => vi.unstubAllGlobals());

describe('dialogs', () => {
  it('InputDialog does not confirm blank text and trims the rest', async () => {
    const w = mount(InputDialog, { props: { modelValue: true, title: 'Ad', initial: '  ' }, attachTo: document.body });
    await flushPromises();
    await w.find('input').trigger('keydown', { key: 'Enter' });
    expect(w.emitted('confirm')).toBeUndefined();
    await w.find('input').setValue('  Rapor  ');
    await w.findAll('button')[1].trigger('click');
    expect(w.emitted('confirm')).toEqual([['Rapor']]);
    expect(w.emitted('update:modelValue')).toEqual([[false]]);
    w.unmount();
  });

  it('ConfirmDialog confirms, then closes; the overlay closes', async () => {
    const w = mount(ConfirmDialog, { props: { modelValue: true, title: 'Sil?', danger: true } });
    expect(w.find('.btn.danger').text()).toBe('Onayla');
    await w.find('.btn.danger').trigger('click');
    expect(w.emitted('confirm')).toHaveLength(1);
    await w.find('.ov').trigger('click');
    expect(w.emitted('update:modelValue')).toEqual([[false], [false]]);
  });
});

describe('media components notice', () => {
  const ONE_CLICK = 'Tek tıkla kurabilirsin, yönetici parolan sorulacak.';
  const BY_HAND = 'Otomatik kurulum bu sistemde yapılamıyor.';
  it.each([
    ['the installer can run', { install_cmd: 'sudo sh -c \'apt-get install x\'', can_install: true }, [ONE_CLICK], [BY_HAND]],
    ['only the terminal command', { install_cmd: 'sudo sh -c \'apt-get install x\'', can_install: false }, [BY_HAND], [ONE_CLICK]],
    ['no known command', { install_cmd: null, can_install: false }, ['Dağıtımın tanınamadı.'], [ONE_CLICK, BY_HAND]],
  ])('says one thing when %s', (_, state, shown, absent) => {
    sysdeps.state = { ok: false, missing: ['libgstlibav.so'], distro: 'x', ...state };
    const text = mount(SysDepsNotice, { props: { mode: 'dialog' } }).text();
    for (const t of shown) expect(text).toContain(t);
    for (const t of absent) expect(text).not.toContain(t);
  });
});

describe('context menu', () => {
  it('is suppressed except on text fields', () => {
    document.body.innerHTML = '<p id="t">yazı</p><textarea id="a"></textarea><div contenteditable="true"><b id="e">x</b></div>';
    suppressContextMenu();
    const fire = (id) => {
      const ev = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
      document.getElementById(id).dispatchEvent(ev);
      return ev.defaultPrevented;
    };
    expect([fire('t'), fire('a'), fire('e')]).toEqual([true, false, false]);
  });
});

