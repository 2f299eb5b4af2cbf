// The shell's working directory, reported by the shell itself through
// operating-system command 7 ("file://host/path") before every prompt.

// What turns the reports on in bash: a leading blank keeps the line out of
// the history; \033 and \007 become escape and bell in the shell's printf.
export const PROMPT_COMMAND_LINE = ` export PROMPT_COMMAND='printf "\\033]7;file://%s%s\\007" "$HOSTNAME" "$PWD"'\n`;

// The folder of an OSC 7 payload, percent escapes decoded (kept as they are
// when they cannot be), or null when it names no path.
export function osc7Path(payload) {
  const m = /file:\/\/[^/]*(\/.*)$/s.exec(payload);
  if (!m) return null;
  try {
    return decodeURIComponent(m[1]);
  } catch {
    return m[1];
  }
}
