import { computed, ref } from 'vue';
import { useRouter } from 'vue-router';
import { sessionFailure } from './store.js';
import { returnTo } from './returnTo.js';
import { useBusy } from '../core/busy.js';

// Where the sign-in screens go for a "verify" or "2fa" sign-in result.
function goToVerify(router, result) {
  if (result.kind === '2fa') {
    return router.push({ path: '/verify', query: { method: '2fa', pending: result.pendingToken } });
  }
  return router.push({
    path: '/verify',
    query: { method: result.method, userId: String(result.pendingUserId), email: result.maskedEmail || '' },
  });
}

// The sending state of the login and register forms. `send(call)` waits for
// the store's answer and follows it: back where the user came from, to the
// code screen, or the error under the form. A second send while one runs
// does nothing.
export function useSignInForm() {
  const router = useRouter();
  const actions = useBusy();
  const busy = computed(() => actions.is('send'));
  const error = ref('');

  const send = actions.guard('send', async (call) => {
    try {
      const r = await call();
      if (r.kind === 'ok') router.push(returnTo());
      else if (r.kind === 'error') error.value = r.error;
      else goToVerify(router, r);
    } catch (e) {
      error.value = sessionFailure(e);
    }
  });

  return { busy, error, send };
}
