import { afterEach, describe, expect, it, vi } from 'vitest';
import { mount, flushPromises } from '@vue/test-utils';
import { nextTick } from 'vue';
import InputDialog from './components/InputDialog.vue';
import ConfirmDialog from './components/ConfirmDialog.vue';
import SysDepsNotice from './components/SysDepsNotice.vue';
import { sysdeps } from './sysdeps.js';
import ContextMenu from './components/ContextMenu.vue';
import { menuPlacement } from './menuPlacement.js';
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

describe('context menu of entries', () => {
  it.each([
    ['inside', 100, 100, 3, { left: 100, top: 100 }],
    ['near the right edge', 1275, 100, 3, { left: 1280 - 190 - 8, top: 100 }],
    ['near the bottom edge', 100, 790, 3, { left: 100, top: 800 - (3 * 34 + 12) - 8 }],
    ['past the top left', -20, 2, 1, { left: 8, top: 8 }],
  ])('placement %s', (_, x, y, n, at) => expect(menuPlacement(x, y, n, { width: 1280, height: 800 })).toEqual(at));

  const items = [
    { key: 'open', label: 'Aç', icon: 'pi pi-folder-open' },
    { key: 'delete', label: 'Sil', icon: 'pi pi-trash', danger: true },
  ];
  async function open() {
    const w = mount(ContextMenu, { props: { show: true, x: 10, y: 10, items }, attachTo: document.body });
    await new Promise((r) => setTimeout(r));
    return w;
  }

  it('emits select before close, marks danger entries, keeps its clicks', async () => {
    const w = await open();
    const buttons = document.body.querySelectorAll('.ctx__item');
    expect(buttons[1].classList.contains('ctx__item--danger')).toBe(true);
    buttons[1].click();
    await nextTick();
    expect(Object.keys(w.emitted())).toEqual(['select', 'close']);
    expect(w.emitted('select')).toEqual([['delete']]);
    expect(w.emitted('close')).toHaveLength(1);
    w.unmount();
  });

  it.each([
    ['Escape', () => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))],
    ['a click elsewhere', () => document.body.click()],
    ['a right click that opens another menu', () => document.body.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true }))],
  ])('closes on %s without a select', async (_, act) => {
    const w = await open();
    act();
    expect(w.emitted('close')).toHaveLength(1);
    expect(w.emitted('select')).toBeUndefined();
    w.unmount();
  });

  it('an entry whose action runs shows a spinner and cannot be chosen', async () => {
    const w = mount(ContextMenu, { props: { show: true, items: [items[0], { ...items[1], busy: true }] }, attachTo: document.body });
    const [free, busy] = document.body.querySelectorAll('.ctx__item');
    expect([free.disabled, busy.disabled, busy.getAttribute('aria-busy')]).toEqual([false, true, 'true']);
    expect([busy.querySelector('.pi-spinner') !== null, busy.querySelector('.pi-trash')]).toEqual([true, null]);
    busy.click();
    await nextTick();
    expect(w.emitted('select')).toBeUndefined();
    w.unmount();
  });
});
