import { describe, expect, it } from 'vitest';
import { hubUrl } from './hubConnection.js';

describe('hub URL', () => {
  it.each([
    ['a+b/c=', 'https://api.mirola.app/hubs/notifications?access_token=a%2Bb%2Fc%3D'],
    ['', 'https://api.mirola.app/hubs/notifications'],
    [undefined, 'https://api.mirola.app/hubs/notifications'],
  ])('token %j', (token, url) => {
    expect(hubUrl(token)).toBe(url);
  });
});

