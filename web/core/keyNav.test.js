import { afterEach, describe, expect, it } from 'vitest';
import { mount, flushPromises } from '@vue/test-utils';
import { pressKey } from '../testing/dom.js';
import ContextMenu from './components/ContextMenu.vue';
import { movedGridIndex, movedIndex } from './keyNav.js';

const key = pressKey;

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

describe('moving through a grid by key', () => {
  // Seven items, three to a row:  0 1 2 / 3 4 5 / 6
  it.each([
    ['ArrowRight', 2, 3],
    ['ArrowRight', 6, 6],
    ['ArrowLeft', 3, 2],
    ['ArrowLeft', 0, 0],
    ['ArrowDown', 1, 4],
    ['ArrowDown', 4, 6],
    ['ArrowDown', 6, 6],
    ['ArrowUp', 4, 1],
    ['ArrowUp', 1, 1],
    ['Home', 5, 0],
    ['End', 1, 6],
    ['F2', 1, null],
  ])('%s from %i goes to %s', (k, at, to) => expect(movedGridIndex(k, at, 7, 3)).toBe(to));

  it('has nowhere to go in an empty grid', () => expect(movedGridIndex('End', 0, 0, 3)).toBe(null));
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
