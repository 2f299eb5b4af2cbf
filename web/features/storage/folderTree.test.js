import { afterEach, describe, expect, it } from 'vitest';
import { mount, flushPromises } from '@vue/test-utils';
import { pressKey } from '../../testing/dom.js';
import { nextTick } from 'vue';
import FolderTree from './FolderTree.vue';

const key = pressKey;

afterEach(() => {
  document.body.innerHTML = '';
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
