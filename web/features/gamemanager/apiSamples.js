import { transport } from '../../core/api.js';

// The public game endpoints as the API tab shows and runs them.

export const ENDPOINTS = {
  check: { line: 'Sürüm kontrolü: bu sürüm geçerli mi, bağlanılacak sunucu, bakım var mı?', params: ['key', 'platform', 'version', 'language'] },
  config: { line: 'Platform yapılandırması: geçerli sürümler ve sunucular.', params: ['key', 'platform', 'language'] },
  errors: { line: 'Aktif hata kodları ve mesajları (dile göre).', params: ['key', 'language', 'platform'] },
  maintenance: { line: 'Bakım modu durumu ve mesajı.', params: ['key', 'language'] },
  warnings: { line: 'Aktif uyarılar (dile göre, platforma göre).', params: ['key', 'language', 'platform'] },
};

// The parameters of `endpoint` in their order, from the inputs.
export const paramsOf = (endpoint, values) => ENDPOINTS[endpoint].params.map((k) => [k, values[k]]);

export function sample(language, url) {
  const quoted = JSON.stringify(url);
  switch (language) {
    case 'js':
      return `const res = await fetch(${quoted});\nconst { success, data } = await res.json();\nconsole.log(data);`;
    case 'python':
      return `import requests\nr = requests.get(${quoted})\nprint(r.json()["data"])`;
    case 'csharp':
      return `using var http = new HttpClient();\nvar json = await http.GetStringAsync(${quoted});\nConsole.WriteLine(json);`;
    default:
      return `curl -s '${url}'`;
  }
}

// GET without the user's token: {status, body}, status 0 on a failure.
export async function run(url) {
  try {
    const res = await transport(url, { method: 'GET', signal: AbortSignal.timeout(15000) });
    const text = await res.text();
    let body = text;
    try {
      body = JSON.stringify(JSON.parse(text), null, 2);
    } catch {
      // shown as it came
    }
    return { status: res.status, body };
  } catch (e) {
    return { status: 0, body: (e && e.message) || 'İstek başarısız' };
  }
}
