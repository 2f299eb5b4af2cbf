import { expect } from 'vitest';
import { flushPromises } from '@vue/test-utils';
import { stubFetch } from './stubFetch.js';

// The routes' answers wait until the test releases them (in the order asked),
// so answers can come in any order; the others answer at once.
export function heldRoutes(routes, direct = {}) {
  const waiting = [];
  const hold = (answer) => (req) => {
    const a = typeof answer === 'function' ? answer(req) : answer;
    return new Promise((resolve) => waiting.push(() => resolve(a)));
  };
  stubFetch({ ...direct, ...Object.fromEntries(Object.entries(routes).map(([key, answer]) => [key, hold(answer)])) });
  return waiting;
}
export const ok = (body) => ({ status: 200, body });
// What was asked for is left (`leave` asks for something else); the new
// answers come first, those of what was left after them. Answers the page's
// text between the two.
export async function answerLeftLast(waiting, leave) {
  await flushPromises();
  const left = waiting.splice(0);
  expect(left.length).toBeGreaterThan(0);
  await leave();
  await flushPromises();
  waiting.splice(0).forEach((release) => release());
  await flushPromises();
  const shown = document.body.textContent;
  left.forEach((release) => release());
  await flushPromises();
  return shown;
}
