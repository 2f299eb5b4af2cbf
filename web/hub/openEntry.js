import { emitWindowEvent } from '../core/events.js';

// A click on a notification: assistant replies open the assistant, others
// their path.
export function openEntry(router, entry) {
  if (entry.source === 'assistant') emitWindowEvent('assistant:open');
  else if (entry.path) router.push(entry.path);
}
