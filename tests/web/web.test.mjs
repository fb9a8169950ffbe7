// The browser build in Debian's Chromium (headless, software GL): the pages
// scripts/web-test.sh made under $WEB_PAGES (template, demo and the small
// games beside this file), each served on 127.0.0.1 by the test.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { serve, launch, open, exited } from './harness.mjs';

const PAGES = process.env.WEB_PAGES;
assert.ok(PAGES, 'WEB_PAGES: the folder of built pages (scripts/web-test.sh sets it)');

let browser;
const servers = {};
before(async () => { browser = await launch(); });
after(async () => {
  await browser.close();
  for (const s of Object.values(servers)) await s.close();
});

async function page(name, args, env) {
  servers[name] ||= await serve(path.join(PAGES, name));
  return open(browser, servers[name].url, args, env);
}

async function lineShows(lines, pattern, page, timeout = 60000) {
  const deadline = Date.now() + timeout;
  while (!lines.some((l) => pattern.test(l))) {
    if (Date.now() > deadline) assert.fail(`no console line matched ${pattern}; got:\n${lines.join('\n')}`);
    await page.waitForTimeout(100);
  }
}

test('the template loads, draws and keeps running', async () => {
  const {page: p, lines} = await page('template');
  await lineShows(lines, /template: started/, p);
  await p.waitForTimeout(500);
  assert.equal(await p.evaluate(() => window.trevanExit), undefined, lines.join('\n'));
  assert.ok(await p.evaluate(() => document.getElementById('error').hidden));
  const size = await p.evaluate(() => [Module.canvas.width, Module.canvas.height]);
  assert.deepEqual(size, [800, 600]);
  await p.close();
});

test('the demo plays itself to the end and quits with status 0', async () => {
  const {page: p, lines} = await page('demo', ['-autoplay', '-autoquit', '400']);
  assert.equal(await exited(p), 0, lines.join('\n'));
  assert.ok(lines.some((l) => /demo: new game/.test(l)), lines.join('\n'));
  assert.ok(!lines.some((l) => l.startsWith('ERROR:') || l.startsWith('pageerror')), lines.join('\n'));
  await p.close();
});
