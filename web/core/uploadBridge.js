import { hasBridge, invoke, listen, errorText } from './native/bridge.js';

// Hands a one-file multipart form to the native chunked sender and lets it
// stream the request to the API. A file the user chose in the window (its
// file chooser or a drop) the sender reads itself; any other Blob goes over
// in 4 MiB slices, one after another.
export const SLICE_BYTES = 4 * 1024 * 1024;

// A file dropped from another program that reached the page without its
// bytes: only the host can read it, so it stands for the file by what the
// host saw (name, size, modification time).
export class DroppedFile extends File {
  #size;
  constructor({ name, size, modified }) {
    super([], name, { lastModified: modified });
    this.#size = size;
  }
  get size() {
    return this.#size;
  }
}

// The files of a drop. In the window a drop from another program may reach
// the page as a URI list alone; the host then hands over the files it saw
// dropped.
export async function droppedFiles(dataTransfer) {
  const files = [...((dataTransfer && dataTransfer.files) || [])];
  if (files.length || !hasBridge() || ![...((dataTransfer && dataTransfer.types) || [])].includes('text/uri-list')) return files;
  const seen = await invoke('upload_take_dropped').catch(() => []);
  return (seen || []).map((f) => new DroppedFile(f));
}

// True when the host opened the upload on the chosen file itself.
const openChosen = (id, file) =>
  file instanceof File && invoke('upload_open_chosen', { id, name: file.name, size: file.size, modified: file.lastModified });

// The error when a chosen file is no longer the one the user chose.
const CHOSEN_CHANGED = 'Dosya seçildikten sonra değişti';

// Resolves {status, body}; rejects with the first error text after
// cancelling the upload.
export async function uploadViaBridge(form, { url, method = 'POST', headers = {}, onProgress, id }) {
  const uploadId = id || crypto.randomUUID();
  let field = null;
  let file = null;
  const fields = [];
  for (const [name, value] of form.entries()) {
    if (value instanceof Blob && !file) {
      field = name;
      file = value;
    } else {
      fields.push([name, String(value)]);
    }
  }
  if (!file) throw 'Dosya yok';
  let unlisten = () => {};
  try {
    if (onProgress) {
      unlisten = await listen('upload://progress', (p) => {
        if (p && p.id === uploadId) onProgress(p.sent, p.total || file.size);
      });
    }
    if (!(await openChosen(uploadId, file))) {
      if (file instanceof DroppedFile) throw CHOSEN_CHANGED;
      await invoke('upload_open', { id: uploadId });
      for (let offset = 0; offset < file.size; offset += SLICE_BYTES) {
        const slice = await file.slice(offset, Math.min(offset + SLICE_BYTES, file.size)).arrayBuffer();
        await invoke('upload_chunk', slice, { headers: { 'x-upload-id': uploadId } });
      }
    }
    const answer = await invoke('upload_send', {
      args: {
        id: uploadId,
        url,
        method: method || 'POST',
        field,
        fileName: file.name || 'blob',
        mime: file.type || null,
        fields,
        headers: Object.entries(headers),
      },
    });
    if (onProgress) onProgress(file.size, file.size);
    return answer;
  } catch (e) {
    await invoke('upload_cancel', { id: uploadId }).catch(() => {});
    throw errorText(e, 'Yükleme başarısız');
  } finally {
    unlisten();
  }
}
