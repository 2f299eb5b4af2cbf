import { saveDialog } from '../../core/native/dialog.js';
import { writeFile } from '../../core/native/fs.js';

// Asks where to save `name` and writes the UTF-8 text there; resolves
// whether it was written (false when the dialog was cancelled).
export async function saveTextFile(name, text) {
  const path = await saveDialog({ defaultPath: name });
  if (!path) return false;
  await writeFile(path, new TextEncoder().encode(text));
  return true;
}
