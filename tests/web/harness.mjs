// What the browser tests share: a static server for a built page on
// 127.0.0.1 (with a small HTTP endpoint that answers with CORS headers),
// and Debian's Chromium driven headless by Playwright.
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';
import { chromium } from 'playwright-core';

const TYPES = {'.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm', '.data': 'application/octet-stream'};

// Serves root; /echo answers any method with its method and body, with CORS
// headers (the page and the endpoint are different origins in the HTTP test).
export async function serve(root) {
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    if (url.pathname === '/echo') {
      let body = '';
      req.on('data', (c) => { body += c; });
      req.on('end', () => {
        const headers = {'Access-Control-Allow-Origin': '*', 'Access-Control-Allow-Headers': 'Content-Type',
                         'Access-Control-Allow-Methods': 'GET, POST, PUT, DELETE', 'Content-Type': 'text/plain'};
        if (req.method === 'OPTIONS') { res.writeHead(204, headers); res.end(); return; }
        res.writeHead(url.searchParams.get('status') ? Number(url.searchParams.get('status')) : 200, headers);
        res.end(`${req.method} ${req.headers['content-type'] || '-'} ${body}`);
      });
      return;
    }
    const file = path.join(root, path.normalize(decodeURIComponent(url.pathname)).replace(/^\/+/, '') || 'index.html');
    if (!file.startsWith(root) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) {
      res.writeHead(404); res.end(); return;
    }
    res.writeHead(200, {'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream'});
    fs.createReadStream(file).pipe(res);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {url: `http://127.0.0.1:${server.address().port}/`, close: () => new Promise((r) => server.close(r))};
}

export async function launch() {
  return chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    // Software rendering (SwiftShader); sound waits for a gesture, as for a player.
    args: ['--use-gl=angle', '--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--no-sandbox',
           '--autoplay-policy=user-gesture-required'],
  });
}

// Opens the page with the game's arguments and collects its console lines.
// Each page has a browser context (and storage) of its own; a test reloads
// a page to see what its storage kept.
export async function open(browser, base, args = [], env = {}, initScript = null) {
  const page = await browser.newPage({viewport: {width: 800, height: 600}});
  if (initScript) await page.addInitScript(initScript);
  const lines = [];
  page.on('console', (m) => lines.push(m.text()));
  page.on('pageerror', (e) => lines.push('pageerror: ' + e.message));
  const q = new URLSearchParams();
  for (const a of args) q.append('arg', a);
  for (const [k, v] of Object.entries(env)) q.append('env', `${k}=${v}`);
  await page.goto(`${base}?${q}`);
  return {page, lines};
}

// Waits until the game has ended (its exit status) or the time is up.
export async function exited(page, timeout = 120000) {
  await page.waitForFunction(() => window.trevanExit !== undefined, null, {timeout, polling: 100});
  return page.evaluate(() => window.trevanExit);
}
