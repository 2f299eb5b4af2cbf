// The browser's context menu only on text inputs, text areas and editable content.
export function suppressContextMenu(target = document) {
  target.addEventListener('contextmenu', (e) => {
    const editable = e.target instanceof Element && e.target.closest('input, textarea, [contenteditable="true"]');
    if (!editable) e.preventDefault();
  });
}
