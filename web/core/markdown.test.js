import { afterEach, describe, expect, it, vi } from 'vitest';
import { mount } from '@vue/test-utils';
import MarkdownView from './components/MarkdownView.vue';
import { markdownFragment, renderMarkdown, safeLinkTarget } from './markdown.js';
import { apiOrigin } from './config.js';

const HOSTILE = [
  '<script>window.__pwned = 1</script>',
  '<img src=x onerror="window.__pwned = 2">',
  '[js](javascript:alert(1)) [data](data:text/html,<b>x</b>) [file](file:///etc/passwd)',
  '![pic](javascript:alert(3))',
  '[ok](https://mirola.app/a) [route](/storage/notes) [proto](//evil.example/x)',
].join('\n\n');

const holder = (fragment) => {
  const div = document.createElement('div');
  div.append(fragment);
  return div;
};

afterEach(() => {
  document.body.replaceChildren();
  vi.unstubAllGlobals();
});

describe('markdown', () => {
  it('keeps hostile content inert: tags as text, no dangerous link or handler', () => {
    const div = holder(markdownFragment(HOSTILE));
    expect(div.querySelector('script, img, [onerror]')).toBeNull();
    expect(div.textContent).toContain('<script>window.__pwned = 1</script>');
    expect(div.textContent).toContain('<img src=x onerror="window.__pwned = 2">');
    expect(div.querySelectorAll('[href]')).toHaveLength(0);
    expect([...div.querySelectorAll('a')].map((a) => [a.textContent, a.dataset.link])).toEqual([
      ['ok', 'https://mirola.app/a'],
      ['route', '/storage/notes'],
    ]);
    expect(div.textContent).toContain('js data file');
  });

  // What the allow-list drops is checked in Chromium (community.cases.mjs):
  // happy-dom's DOM lets DOMPurify keep frames and handlers.
  it('with html, tags inside the Markdown render instead of showing as text', () => {
    const div = holder(markdownFragment('<b>kalın</b> ve <u>alt</u>', { html: true }));
    expect([div.querySelector('b')?.textContent, div.querySelector('u')?.textContent, div.textContent.includes('<b>')]).toEqual(['kalın', 'alt', false]);
  });

  it('renders tables, strikethrough, task lists, autolinks and single line breaks', () => {
    const text = '| a | b |\n|---|---|\n| 1 | 2 |\n\n~~eski~~\n\n- [x] bitti\n- [ ] kaldı\n\nbak https://mirola.app\nikinci satır';
    const div = holder(markdownFragment(text, { breaks: true }));
    expect(div.querySelectorAll('td')).toHaveLength(2);
    expect(div.querySelector('del').textContent).toBe('eski');
    expect([...div.querySelectorAll('input[type=checkbox]')].map((i) => i.checked)).toEqual([true, false]);
    expect(div.querySelector('a').dataset.link).toBe('https://mirola.app/');
    expect(div.querySelector('br')).not.toBeNull();
    expect(holder(markdownFragment('bir\niki')).querySelector('br')).toBeNull();
  });

  // Update notes (HTML) and every Markdown view (a fragment) keep pictures of
  // the platform's own host only; any other becomes its alt text.
  const PICTURES = [
    [`![ekran](${apiOrigin}/files/ekran.png)`, [`${apiOrigin}/files/ekran.png`], 'ekran'],
    ['![iz](https://tracker.example/p.gif) sonra', [], 'iz sonra'],
    [`![benzer](${apiOrigin}.evil.example/p.png)`, [], 'benzer'],
    ['![eski](http://api.mirola.app:8080/p.png)', [], 'eski'],
    ['![veri](data:image/png;base64,iVBORw0KGgo=)', [], 'veri'],
    ['![yol](/assets/logo.png)', [], 'yol'],
    ['![](//tracker.example/p.gif)', [], ''],
    ['<img src="https://tracker.example/p.gif" alt="ham">', [], '<img src="https://tracker.example/p.gif" alt="ham">'],
  ];
  it.each(PICTURES)('%s keeps pictures %j', (text, kept, shown) => {
    const fromHtml = document.createElement('div');
    fromHtml.innerHTML = renderMarkdown(text);
    for (const div of [fromHtml, holder(markdownFragment(text))]) {
      expect([...div.querySelectorAll('img')].map((img) => img.getAttribute('src'))).toEqual(kept);
      expect(div.textContent.trim()).toBe(kept.length ? '' : shown);
    }
  });

  it('community HTML keeps no picture of another host either', () => {
    const div = holder(markdownFragment(`<p><img src="https://cdn.example/a.png" alt="dış"><img src="${apiOrigin}/i/b.png" alt="iç"></p>`, { html: true }));
    expect([...div.querySelectorAll('img')].map((img) => img.alt)).toEqual(['iç']);
    expect(div.textContent).toBe('dış');
  });

  it.each([
    ['https://a.b/c', 'https://a.b/c'],
    ['HTTP://a.b', 'http://a.b/'],
    ['/home', '/home'],
    ['//evil', null],
    ['mailto:a@b.c', null],
    ['mirola://share/x', null],
    ['javascript:alert(1)', null],
    ['', null],
  ])('safeLinkTarget(%j) = %j', (link, target) => {
    expect(safeLinkTarget(link)).toBe(target);
  });

  it('a click opens only a safe link and never navigates the page', async () => {
    const opened = vi.fn();
    vi.stubGlobal('open', opened);
    const w = mount(MarkdownView, { props: { text: '[a](https://x.y/) [b](file:///etc)' }, attachTo: document.body });
    const click = (el) => {
      const ev = new MouseEvent('click', { bubbles: true, cancelable: true });
      el.dispatchEvent(ev);
      return ev.defaultPrevented;
    };
    const link = w.element.querySelector('a');
    expect(click(link)).toBe(true);
    expect(opened).toHaveBeenCalledWith('https://x.y/', '_blank', 'noopener,noreferrer');
    expect(w.element.querySelectorAll('a')).toHaveLength(1);
    await w.setProps({ text: 'yeni' });
    expect(w.text()).toBe('yeni');
    w.unmount();
  });
});

describe('task lists', () => {
  it.each([
    ['as HTML text', (t) => { const d = document.createElement('div'); d.innerHTML = renderMarkdown(t); return d; }],
    ['as a fragment', (t) => markdownFragment(t, { html: true })],
  ])('name each check box by its item, %s', (_, render) => {
    const boxes = [...render('- [x] Kuruldu\n- [ ] Denenecek').querySelectorAll('input[type=checkbox]')];
    expect(boxes.map((b) => [b.getAttribute('aria-label'), b.checked])).toEqual([['Kuruldu', true], ['Denenecek', false]]);
  });
});
