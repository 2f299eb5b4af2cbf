import { expect } from 'vitest';
import { flushPromises } from '@vue/test-utils';
import { stubFetch } from './stubFetch.js';

// The routes' answers wait until the test releases them (in the order asked),
// so answers can come in any order; the others answer at once.
export function heldRoutes(routes, direct = {}) {
  const { waiting, held } = holdAnswers(routes);
  stubFetch({ ...direct, ...held });
  return waiting;
}
// The same routes for a stubFetch of one's own: { waiting, held }.
export function holdAnswers(routes) {
  const waiting = [];
  const hold = (answer) => (req) => {
    const a = typeof answer === 'function' ? answer(req) : answer;
    return new Promise((resolve) => waiting.push(() => resolve(a)));
  };
  return { waiting, held: Object.fromEntries(Object.entries(routes).map(([key, answer]) => [key, hold(answer)])) };
}
export const ok = (body) => ({ status: 200, body });
// What was asked for is left (`leave` asks for something else), then the
// answers come in one of two orders: answerLeftLast lets the new answers come
// first and those of what was left after them; answerLeftFirst lets those of
// what was left come while the new ones are still on their way, so nothing
// newer covers them. Both answer the page's text between the two.
async function answerInTurn(waiting, leave, leftFirst) {
  await flushPromises();
  const left = waiting.splice(0);
  expect(left.length).toBeGreaterThan(0);
  await leave();
  await flushPromises();
  const asked = waiting.splice(0);
  const [first, then] = leftFirst ? [left, asked] : [asked, left];
  first.forEach((release) => release());
  await flushPromises();
  const shown = document.body.textContent;
  then.forEach((release) => release());
  await flushPromises();
  return shown;
}
export const answerLeftLast = (waiting, leave) => answerInTurn(waiting, leave, false);
export const answerLeftFirst = (waiting, leave) => answerInTurn(waiting, leave, true);
