// The stage of the SSH screen as a tree: a leaf {kind "leaf", paneId} or a
// split {kind "split", dir, ratio, first, second}; "row" puts the children
// side by side (first left), "col" one above the other (first on top). The
// operations return a new tree and copy only the splits above the change.

export const leaf = (paneId) => ({ kind: 'leaf', paneId });

export function splitLeaf(tree, target, dir, newId, before = false) {
  if (!tree) return tree;
  if (tree.kind === 'leaf') {
    if (tree.paneId !== target) return tree;
    const added = leaf(newId);
    return { kind: 'split', dir, ratio: 0.5, first: before ? added : tree, second: before ? tree : added };
  }
  const first = splitLeaf(tree.first, target, dir, newId, before);
  const second = splitLeaf(tree.second, target, dir, newId, before);
  return first === tree.first && second === tree.second ? tree : { ...tree, first, second };
}

// The tree without the leaf; a split left with one child becomes that child;
// null when the only leaf goes.
export function removeLeaf(tree, id) {
  if (!tree) return null;
  if (tree.kind === 'leaf') return tree.paneId === id ? null : tree;
  const first = removeLeaf(tree.first, id);
  const second = removeLeaf(tree.second, id);
  if (!first) return second;
  if (!second) return first;
  return first === tree.first && second === tree.second ? tree : { ...tree, first, second };
}

export function leafIds(tree) {
  if (!tree) return [];
  return tree.kind === 'leaf' ? [tree.paneId] : [...leafIds(tree.first), ...leafIds(tree.second)];
}

export function swapLeaves(tree, x, y) {
  if (!tree) return tree;
  if (tree.kind === 'leaf') {
    if (tree.paneId === x) return leaf(y);
    if (tree.paneId === y) return leaf(x);
    return tree;
  }
  return { ...tree, first: swapLeaves(tree.first, x, y), second: swapLeaves(tree.second, x, y) };
}

// Rectangles in percent of the stage: {panes: [{id, rect}], dividers:
// [{split, dir, rect (the split's own), at (the divider's x or y)}]}.
export function layoutTree(tree, rect = { x: 0, y: 0, w: 100, h: 100 }, out = { panes: [], dividers: [] }) {
  if (!tree) return out;
  if (tree.kind === 'leaf') {
    out.panes.push({ id: tree.paneId, rect });
    return out;
  }
  const { x, y, w, h } = rect;
  if (tree.dir === 'row') {
    const cut = w * tree.ratio;
    out.dividers.push({ split: tree, dir: 'row', rect, at: x + cut });
    layoutTree(tree.first, { x, y, w: cut, h }, out);
    layoutTree(tree.second, { x: x + cut, y, w: w - cut, h }, out);
  } else {
    const cut = h * tree.ratio;
    out.dividers.push({ split: tree, dir: 'col', rect, at: y + cut });
    layoutTree(tree.first, { x, y, w, h: cut }, out);
    layoutTree(tree.second, { x, y: y + cut, w, h: h - cut }, out);
  }
  return out;
}

// The first child's share while a divider is dragged: (pointer − start of the
// split) ÷ its size, kept between 0.1 and 0.9.
export function dragRatio(pointer, start, size) {
  const ratio = size > 0 ? (pointer - start) / size : 0.5;
  return Math.min(0.9, Math.max(0.1, ratio));
}

// The zone of a drop at fractions x, y of the pane's width and height.
export function dropZone(x, y) {
  if (x < 0.25) return 'left';
  if (x > 0.75) return 'right';
  if (y < 0.25) return 'top';
  if (y > 0.75) return 'bottom';
  return 'center';
}

// How a zone other than "center" splits its pane.
export const zoneSplit = (zone) => ({
  dir: zone === 'left' || zone === 'right' ? 'row' : 'col',
  before: zone === 'left' || zone === 'top',
});

// The tree after pane `dragged` was dropped on zone `zone` of pane `target`,
// or the tree unchanged for a drop on itself.
export function movePane(tree, dragged, target, zone) {
  if (dragged === target) return tree;
  if (zone === 'center') return swapLeaves(tree, dragged, target);
  const { dir, before } = zoneSplit(zone);
  return splitLeaf(removeLeaf(tree, dragged), target, dir, dragged, before);
}

// Drag data: a saved connection carries only its record id, a pane its id.
export const SSH_CONN_TYPE = 'application/x-ssh-conn';
export const SSH_PANE_TYPE = 'application/x-ssh-pane';
