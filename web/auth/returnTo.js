// The in-app path to return to after signing in (per-tab storage key
// "auth.returnTo", written by the router when a sign-in screen is entered).
export const RETURN_KEY = 'auth.returnTo';

const SIGN_IN = /^\/(login|register|verify|forgot)(\/|\?|$)/;

export function isSignInPath(path) {
  return SIGN_IN.test(path);
}

export function returnTo() {
  let saved = null;
  try {
    saved = sessionStorage.getItem(RETURN_KEY);
  } catch {
    saved = null;
  }
  return saved && !isSignInPath(saved) ? saved : '/home';
}

export function rememberReturn(fullPath) {
  try {
    sessionStorage.setItem(RETURN_KEY, fullPath);
  } catch {
    // storage unavailable
  }
}
