import { afterEach, describe, expect, it } from 'vitest';
import { mount, flushPromises } from '@vue/test-utils';
import { nextTick } from 'vue';
import ContextMenu from './components/ContextMenu.vue';
import FolderTree from '../features/storage/FolderTree.vue';
import { movedIndex } from './keyNav.js';

const key = (el, k, more = {}) => {
  const e = new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true, ...more });
  el.dispatchEvent(e);
  return e;
};

afterEach(() => {
  document.body.innerHTML = '';
});

describe('moving through a list by key', () => {
  it.each([
    ['ArrowDown', 0, 3, true, 1],
    ['ArrowDown', 2, 3, true, 0],
    ['ArrowDown', 2, 3, false, 2],
    ['ArrowUp', 0, 3, true, 2],
    ['ArrowUp', 0, 3, false, 0],
    ['ArrowUp', -1, 3, true, 2],
    ['Home', 2, 3, true, 0],
    ['End', 0, 3, true, 2],
    ['a', 0, 3, true, null],
    ['ArrowDown', 0, 0, true, null],
  ])('%s from %i of %i (round: %s) goes to %s', (k, at, count, wrap, to) => expect(movedIndex(k, at, count, { wrap })).toBe(to));
});

describe('context menu by keyboard', () => {
  const items = [
    { key: 'open', label: 'Aç' },
    { key: 'busy', label: 'Paylaş', busy: true },
    { key: 'rename', label: 'Yeniden Adlandır' },
    { key: 'delete', label: 'Sil', danger: true },
  ];
  it('takes the focus, moves over busy entries, chooses by Enter, closes on Tab and gives the focus back', async () => {
    const opener = document.createElement('button');
    document.body.append(opener);
    opener.focus();
    const w = mount(ContextMenu, { props: { show: false, items }, attachTo: document.body });
    await w.setProps({ show: true });
    await flushPromises();
    const label = () => document.activeElement.textContent.trim();
    expect(label()).toBe('Aç');
    key(document.activeElement, 'ArrowDown');
    expect(label()).toBe('Yeniden Adlandır');
    key(document.activeElement, 'End');
    expect(label()).toBe('Sil');
    key(document.activeElement, 'ArrowDown');
    expect(label()).toBe('Aç');
    key(document.activeElement, 'ArrowUp');
    expect(label()).toBe('Sil');
    document.activeElement.click();
    expect(w.emitted('select')).toEqual([['delete']]);
    expect(document.activeElement).toBe(opener);
    await w.setProps({ show: false });
    await w.setProps({ show: true });
    await flushPromises();
    expect(key(document.activeElement, 'Tab').defaultPrevented).toBe(true);
    expect(w.emitted('close')).toHaveLength(2);
    await w.setProps({ show: false });
    await flushPromises();
    expect(document.activeElement).toBe(opener);
    w.unmount();
  });
});

describe('folder tree by keyboard', () => {
  const folders = [
    { id: 1, name: 'Belgeler', parentId: null },
    { id: 2, name: 'Faturalar', parentId: 1 },
    { id: 3, name: 'Resimler', parentId: null },
  ];
  it('one row in the Tab order; arrows move, open and close; Enter chooses; the menu key opens the menu', async () => {
    const w = mount(FolderTree, { props: { folders, currentId: null }, attachTo: document.body });
    await flushPromises();
    const rows = () => [...document.querySelectorAll('[role=treeitem]')];
    const names = () => rows().map((r) => r.getAttribute('aria-label'));
    const focused = () => document.activeElement.getAttribute('aria-label');
    expect(names()).toEqual(['Ana Klasör', 'Belgeler', 'Resimler']);
    expect(rows().map((r) => r.getAttribute('tabindex'))).toEqual(['0', '-1', '-1']);
    expect(rows()[1].querySelector('[data-chevron]').getAttribute('aria-label')).toBe('Belgeler aç');
    rows()[0].focus();
    key(document.activeElement, 'ArrowDown');
    expect(focused()).toBe('Belgeler');
    key(document.activeElement, 'ArrowRight');
    await nextTick();
    expect([names(), rows()[1].getAttribute('aria-expanded')]).toEqual([['Ana Klasör', 'Belgeler', 'Faturalar', 'Resimler'], 'true']);
    key(document.activeElement, 'ArrowRight');
    expect([focused(), document.activeElement.getAttribute('aria-level')]).toEqual(['Faturalar', '3']);
    key(document.activeElement, 'ArrowLeft');
    expect(focused()).toBe('Belgeler');
    key(document.activeElement, 'ArrowLeft');
    await nextTick();
    expect(names()).toEqual(['Ana Klasör', 'Belgeler', 'Resimler']);
    key(document.activeElement, 'End');
    expect(focused()).toBe('Resimler');
    await nextTick();
    expect(rows().map((r) => r.getAttribute('tabindex'))).toEqual(['-1', '-1', '0']);
    key(document.activeElement, 'Enter');
    expect(w.emitted('navigate')).toEqual([[3]]);
    key(document.activeElement, 'F10', { shiftKey: true });
    expect(w.emitted('context')[0][1]).toMatchObject({ id: 3 });
    key(document.activeElement, 'Home');
    expect(focused()).toBe('Ana Klasör');
    w.unmount();
  });
});
