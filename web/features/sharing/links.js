// The id of a "/d/{id}" link, up to "/", "?" or "#"; empty when none.
export function fileIdOfLink(link) {
  const m = /\/d\/([^/?#]+)/.exec(String(link || ''));
  return m ? m[1] : '';
}

// Adds the entries of a history page whose id is not listed yet.
export function mergePage(list, page) {
  const seen = new Set(list.map((e) => String(e.id)));
  return [...list, ...page.filter((e) => !seen.has(String(e.id)) && seen.add(String(e.id)))];
}
