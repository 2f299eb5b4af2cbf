// JSON text of a value, with BigInt written as its bare digits. JSON.stringify
// refuses BigInt; the 64-bit integers of native answers (database keys, Redis
// integers, ids) arrive as BigInt and must go back digit for digit.
export function jsonText(value, space) {
  let tag = '';
  const text = JSON.stringify(
    value,
    (key, v) => {
      if (typeof v !== 'bigint') return v;
      tag ||= `bigint-${Math.random().toString(36).slice(2)}:`;
      return tag + v;
    },
    space,
  );
  return tag ? text.replace(new RegExp(`"${tag}(-?\\d+)"`, 'g'), '$1') : text;
}
