// Where the sign-in screens go for a "verify" or "2fa" sign-in result.
export function goToVerify(router, result) {
  if (result.kind === '2fa') {
    return router.push({ path: '/verify', query: { method: '2fa', pending: result.pendingToken } });
  }
  return router.push({
    path: '/verify',
    query: { method: result.method, userId: String(result.pendingUserId), email: result.maskedEmail || '' },
  });
}
