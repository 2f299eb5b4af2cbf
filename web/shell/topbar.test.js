import { afterEach, describe, expect, it, vi } from 'vitest';
import { mountScreen } from '../testing/mountScreen.js';
import { stubFetch } from '../testing/stubFetch.js';

afterEach(() => {
  vi.unstubAllGlobals();
  localStorage.clear();
});

describe('TopBar', () => {
  it('shows the avatar from the API path', async () => {
    stubFetch({});
    const { wrapper } = await mountScreen(() => import('./TopBar.vue'), {
      path: '/home',
      user: { id: 7, username: 'ayse', avatarFileId: 12 },
    });
    const { API_BASE } = await import('../core/config.js');
    expect(wrapper.find('img.av').attributes('src')).toBe(`${API_BASE}/auth/avatar/12`);
  });

  it('keeps the search selection in range when nothing is found', async () => {
    stubFetch({});
    const { screen } = await mountScreen(() => import('./TopBar.vue'), { path: '/home' });
    const field = screen.find('input.inp');
    await field.setValue('zzzz');
    await field.trigger('keydown', { key: 'ArrowDown' });
    expect(screen.vm.selected).toBe(0);
    await field.setValue('not');
    await field.trigger('keydown', { key: 'ArrowUp' });
    await field.trigger('keydown', { key: 'ArrowDown' });
    await field.trigger('keydown', { key: 'ArrowDown' });
    expect(screen.vm.selected).toBe(0);
  });
});
