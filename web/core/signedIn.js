import { reactive } from 'vue';

// What web/core knows of the sign-in: `ready` (the stored sign-in has been
// read), `token` and `isAuthenticated`. The auth store registers itself with
// provideSignedIn; until it does, nobody is signed in.
const NOBODY = reactive({ ready: true, token: null, isAuthenticated: false });
let source = () => NOBODY;

// `get` answers the reactive sign-in state; called inside a component's setup.
export function provideSignedIn(get) {
  source = get;
}

export const useSignedIn = () => source();
