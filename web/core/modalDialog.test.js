import { afterEach, describe, expect, it } from 'vitest';
import { mount, flushPromises } from '@vue/test-utils';
import { pressKey } from '../testing/dom.js';
import { KeepAlive, defineComponent, h, nextTick, ref } from 'vue';
import { ScreenFrame } from './screen.js';
import ConfirmDialog from './components/ConfirmDialog.vue';
import InputDialog from './components/InputDialog.vue';
import FormDialog from './components/FormDialog.vue';
import PrimeVue from 'primevue/config';
import { Dialog } from './components/overlays.js';
import { hideAround, selectOnOpen } from './modalDialog.js';

const key = pressKey;

// A page with a button that opens `Dialog` (given its props) beside other content.
function page(Dialog, props = {}, slot = null) {
  const shown = ref(false);
  const Page = defineComponent(() => () =>
    h('div', [
      h('button', { id: 'opener', onClick: () => (shown.value = true) }, 'Aç'),
      h('p', { id: 'behind' }, 'arkada'),
      shown.value
        ? h(Dialog, { modelValue: true, 'onUpdate:modelValue': (v) => (shown.value = v), onClose: () => (shown.value = false), ...props }, slot)
        : null,
    ]),
  );
  const w = mount(Page, { attachTo: document.body });
  return { w, shown, async open() {
    document.getElementById('opener').focus();
    shown.value = true;
    await flushPromises();
  } };
}

afterEach(() => {
  document.body.innerHTML = '';
});

describe('modal dialog', () => {
  it('names itself, hides the page behind, traps Tab, closes on Escape and gives the focus back', async () => {
    const { w, shown, open } = page(ConfirmDialog, { title: 'Taşınsın mı?', message: 'Dosya taşınacak.' });
    await open();
    const box = document.querySelector('.dlg');
    expect([box.getAttribute('role'), box.getAttribute('aria-modal')]).toEqual(['dialog', 'true']);
    expect(document.getElementById(box.getAttribute('aria-labelledby')).textContent).toBe('Taşınsın mı?');
    expect(document.getElementById(box.getAttribute('aria-describedby')).textContent).toBe('Dosya taşınacak.');
    for (const id of ['opener', 'behind']) {
      const el = document.getElementById(id);
      expect([el.hasAttribute('inert'), el.getAttribute('aria-hidden')]).toEqual([true, 'true']);
    }
    // Not a destructive question: it starts on its default button.
    const [cancel, ok] = box.querySelectorAll('button');
    expect(document.activeElement).toBe(ok);
    expect(key(ok, 'Tab').defaultPrevented).toBe(true);
    expect(document.activeElement).toBe(cancel);
    key(cancel, 'Tab', { shiftKey: true });
    expect(document.activeElement).toBe(ok);
    key(ok, 'Escape');
    await flushPromises();
    expect(shown.value).toBe(false);
    expect(document.activeElement.id).toBe('opener');
    expect(document.querySelector('[inert], [aria-hidden]')).toBeNull();
    w.unmount();
  });

  it.each([
    ['a plain question', false, 'Onayla'],
    ['a destructive one', true, 'Vazgeç'],
  ])('%s (danger: %s) starts on %s', async (_, danger, label) => {
    const { w, open } = page(ConfirmDialog, { title: 'Sil?', danger });
    await open();
    expect(document.activeElement.textContent.trim()).toBe(label);
    expect(document.querySelector('.dlg').getAttribute('role')).toBe(danger ? 'alertdialog' : 'dialog');
    w.unmount();
  });

  it('Enter in a field presses the default button, unless it is disabled', async () => {
    let saves = 0;
    const disabled = ref(true);
    const Host = defineComponent(() => () =>
      h(FormDialog, { title: 'Düzenle', disabled: disabled.value, onSave: () => saves++ }, () => [h('input', { id: 'f' }), h('textarea', { id: 't' })]),
    );
    const w = mount(Host, { attachTo: document.body });
    await flushPromises();
    const field = document.getElementById('f');
    expect(document.activeElement).toBe(field);
    key(field, 'Enter');
    expect(saves).toBe(0);
    disabled.value = false;
    await nextTick();
    key(document.getElementById('t'), 'Enter');
    expect(saves).toBe(0);
    key(field, 'Enter');
    expect(saves).toBe(1);
    w.unmount();
  });

  it('a dialog over a dialog answers the keys alone and leaves the first one hidden until it closes', async () => {
    const inner = ref(false);
    const closed = [];
    const Host = defineComponent(() => () =>
      h(FormDialog, { title: 'Dış', onClose: () => closed.push('outer') }, () => [
        h('button', { id: 'ask', onClick: () => (inner.value = true) }, 'Sor'),
        inner.value ? h(ConfirmDialog, { modelValue: true, title: 'İç', 'onUpdate:modelValue': () => { closed.push('inner'); inner.value = false; } }) : null,
      ]),
    );
    const w = mount(Host, { attachTo: document.body });
    await flushPromises();
    document.getElementById('ask').focus();
    document.getElementById('ask').click();
    await flushPromises();
    const [outerBox, innerBox] = document.querySelectorAll('.dlg');
    expect(document.getElementById('ask').closest('[inert]')).not.toBeNull();
    expect(innerBox.closest('[inert]')).toBeNull();
    key(document.activeElement, 'Escape');
    await flushPromises();
    expect(closed).toEqual(['inner']);
    expect(document.activeElement.id).toBe('ask');
    expect(outerBox.querySelector('[inert]')).toBeNull();
    w.unmount();
  });

  it('a screen left for another in the cache takes its open dialog along and leaves the page usable', async () => {
    const Screen = defineComponent({ name: 'WithDialog', setup: () => () => h(ScreenFrame, () => h(ConfirmDialog, { modelValue: true, title: 'Sil?' })) });
    const Other = defineComponent({ name: 'Other', setup: () => () => h('p', { id: 'other' }, 'başka') });
    const which = ref(Screen);
    const Host = defineComponent(() => () => h('div', [h('nav', { id: 'rail' }, 'menü'), h(KeepAlive, null, [h(which.value)])]));
    const w = mount(Host, { attachTo: document.body });
    await flushPromises();
    expect(document.getElementById('rail').hasAttribute('inert')).toBe(true);
    which.value = Other;
    await flushPromises();
    expect(document.querySelector('[inert]')).toBeNull();
    which.value = Screen;
    await flushPromises();
    expect(document.getElementById('rail').hasAttribute('inert')).toBe(true);
    w.unmount();
  });

  it('the kit\'s dialog: Enter in a field presses its default button, the page behind is inert while it shows', async () => {
    let saves = 0;
    const visible = ref(false);
    const Host = defineComponent(() => () =>
      h('div', [
        h('p', { id: 'behind' }, 'arkada'),
        h(Dialog, { visible: visible.value, modal: true, header: 'Yeni Satır', 'onUpdate:visible': (v) => (visible.value = v) }, {
          default: () => h('input', { id: 'field' }),
          footer: () => h('button', { 'data-default': '', onClick: () => saves++ }, 'Kaydet'),
        }),
      ]),
    );
    const w = mount(Host, { attachTo: document.body, global: { plugins: [[PrimeVue, { theme: 'none' }]], stubs: { transition: false } } });
    visible.value = true;
    await flushPromises();
    expect(document.getElementById('behind').closest('[inert]')).not.toBeNull();
    key(document.getElementById('field'), 'Enter');
    expect(saves).toBe(1);
    visible.value = false;
    await flushPromises();
    await new Promise((r) => setTimeout(r, 50));
    expect(document.querySelector('[inert]')).toBeNull();
    w.unmount();
  });

  it.each([
    ['its first field', { default: () => [h('p', 'Satır'), h('button', { id: 'pick' }, 'Seç'), h('input', { id: 'field' })] }, 'field'],
    ['its default button', { default: () => h('p', 'Silinsin mi?'), footer: () => [h('button', 'Vazgeç'), h('button', { id: 'ok', 'data-default': '' }, 'Sil')] }, 'ok'],
    ['what is marked', { default: () => [h('input'), h('input', { id: 'marked', autofocus: '' })] }, 'marked'],
  ])('the kit\'s dialog opens on %s, not on its close button', async (_, slots, id) => {
    const visible = ref(false);
    const Host = defineComponent(() => () => h(Dialog, { visible: visible.value, modal: true, header: 'Başlık' }, slots));
    const w = mount(Host, { attachTo: document.body, global: { plugins: [[PrimeVue, { theme: 'none' }]], stubs: { transition: false } } });
    visible.value = true;
    await flushPromises();
    await new Promise((r) => setTimeout(r, 10));
    expect(document.activeElement.id).toBe(id);
    w.unmount();
  });

  it('the kit\'s dialog taken away while open (its screen dropped it) frees the page and gives the focus back', async () => {
    const present = ref(true);
    const Host = defineComponent(() => () =>
      h('div', [
        h('button', { id: 'opener' }, 'Aç'),
        present.value ? h(Dialog, { visible: true, modal: true, header: 'Link paylaş' }, { default: () => h('input', { id: 'field' }) }) : null,
      ]),
    );
    document.body.innerHTML = '<button id="outside">dış</button>';
    document.getElementById('outside').focus();
    const w = mount(Host, { attachTo: document.body, global: { plugins: [[PrimeVue, { theme: 'none' }]], stubs: { transition: false } } });
    await flushPromises();
    document.getElementById('field').focus();
    present.value = false;
    await flushPromises();
    expect(document.querySelector('[inert]')).toBeNull();
    expect(document.activeElement.id).toBe('outside');
    w.unmount();
  });

  it('what comes beside an open dialog is hidden too, unless it holds a dialog opened since', async () => {
    document.body.innerHTML = '<div id="app"><div id="boot">açılıyor</div><div class="ov" id="first"></div></div>';
    const app = document.getElementById('app');
    const undoFirst = hideAround(document.getElementById('first'));
    const shell = document.createElement('main');
    app.prepend(shell);
    const second = document.createElement('div');
    second.className = 'ov';
    app.append(second);
    const undoSecond = hideAround(second);
    await Promise.resolve();
    expect([shell, second, document.getElementById('first')].map((e) => e.hasAttribute('inert'))).toEqual([true, false, true]);
    undoSecond();
    expect(document.getElementById('first').hasAttribute('inert')).toBe(false);
    undoFirst();
    expect(document.querySelector('[inert]')).toBeNull();
  });

  it('dialogs closed in another order than they opened leave the newest one usable and nothing hidden at the end', () => {
    document.body.innerHTML = '<main id="page"><section id="a"></section></main><div id="b"></div>';
    const undoA = hideAround(document.getElementById('a'));
    const undoB = hideAround(document.getElementById('b'));
    undoA();
    expect([...document.querySelectorAll('[inert]')].map((e) => e.id)).toEqual(['page']);
    undoB();
    expect(document.querySelector('[inert]')).toBeNull();
  });

  it.each([
    ['rapor.pdf', 'base', [0, 5]],
    ['arşiv.tar.gz', 'base', [0, 9]],
    ['.bashrc', 'base', [0, 7]],
    ['Klasör', 'base', [0, 6]],
    ['rapor.pdf', 'all', [0, 9]],
  ])('opening on %s selects by %s', (value, mode, range) => {
    const input = document.createElement('input');
    input.value = value;
    input.dataset.select = mode;
    document.body.append(input);
    selectOnOpen(input);
    expect([input.selectionStart, input.selectionEnd]).toEqual(range);
  });

  it('the rename dialog opens with the base name selected and confirms on Enter', async () => {
    const { w, open } = page(InputDialog, { title: 'Yeniden Adlandır', initial: 'rapor.pdf', selectBase: true });
    await open();
    const input = document.querySelector('.dlg input');
    expect([document.activeElement, input.selectionStart, input.selectionEnd]).toEqual([input, 0, 5]);
    expect(input.getAttribute('aria-labelledby')).toBe(document.querySelector('.dlg h3').id);
    key(input, 'Enter');
    await flushPromises();
    expect(document.querySelector('.dlg')).toBeNull();
    w.unmount();
  });
});
