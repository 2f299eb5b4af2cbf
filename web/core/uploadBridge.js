import { invoke, listen, errorText } from './native/bridge.js';

// Hands a one-file multipart form to the native chunked sender in 4 MiB
// slices, one after another, and lets it stream the request to the API.
export const SLICE_BYTES = 4 * 1024 * 1024;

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
    await invoke('upload_open', { id: uploadId });
    if (onProgress) {
      unlisten = await listen('upload://progress', (p) => {
        if (p && p.id === uploadId) onProgress(p.sent, p.total || file.size);
      });
    }
    for (let offset = 0; offset < file.size; offset += SLICE_BYTES) {
      const slice = await file.slice(offset, Math.min(offset + SLICE_BYTES, file.size)).arrayBuffer();
      await invoke('upload_chunk', slice, { headers: { 'x-upload-id': uploadId } });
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
