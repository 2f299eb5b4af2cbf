// What other areas hand to the downloads list: a storage file or folder by
// its platform path or id, a file behind a URL, or a blob the page holds.
// Each starts a task the panel shows; the transfers themselves are the
// engine's (engine.js), which only this area's own files use.
export { browserSave, downloadFolder, saveFromUrl, startDownload } from './engine.js';
