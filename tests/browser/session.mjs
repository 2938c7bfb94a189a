// What the browser tests share: failing and reporting a check, polling with
// a deadline, reads retried when a frame is rewritten under them, and one
// browser context per account that collects every console error, uncaught
// exception and failed request.
import { chromium } from 'playwright-core';

const flags = [
  '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
];

export function fail(why) {
  throw new Error(why);
}

const started = Date.now();
export function ok(what) {
  console.log(`ok: ${what} (${((Date.now() - started) / 1000).toFixed(1)} s)`);
}

// Polls check() until it gives true, for at most ms.
export async function until(what, ms, check) {
  const end = Date.now() + ms;
  for (;;) {
    if (await check()) return;
    if (Date.now() > end) fail(`no ${what} within ${ms / 1000} s`);
    await new Promise((r) => setTimeout(r, 500));
  }
}

// A frame rewritten and reloaded under a read loses its document, and a
// read whose element the new document has not shown yet runs out of time:
// such a read is tried again.
export function navigatedAway(e) {
  return e.name === 'TimeoutError' ||
    /Execution context was destroyed|Target closed|frame was detached/i.test(e.message);
}

// Presses a submit button whose form posts into the contents frame and
// waits until the web server's answer has loaded there, so that the reads
// after it see the new document, not the one the post replaces.
export async function postIntoFrame(page, button, ms = 60000) {
  const navigated = page.waitForEvent('framenavigated',
    { predicate: (f) => f.name() === 'iframe_contents', timeout: ms });
  await page.click(button);
  const frame = await navigated;
  await frame.waitForLoadState('load', { timeout: ms });
}
export async function retried(read) {
  try {
    return await read();
  } catch (e) {
    if (navigatedAway(e)) return false;
    throw e;
  }
}

// A browser profile of its own under profile-NAME, logged in as account.
export async function openContext(profile, account) {
  const context = await chromium.launchPersistentContext(`${profile}-${account.username}`, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: flags,
    httpCredentials: account,
    timeout: 30000,
  });
  const problems = [];
  context.on('weberror', (e) => problems.push(`uncaught ${e.error().message}`));
  // A load that this script cancels by navigating on (ERR_ABORTED) is no
  // failed request.
  context.on('requestfailed', (r) => {
    const why = r.failure()?.errorText ?? '';
    if (!why.includes('ERR_ABORTED')) problems.push(`failed ${r.url()} ${why}`);
  });
  const page = context.pages()[0] ?? (await context.newPage());
  page.setDefaultTimeout(30000);
  page.on('console', (m) => {
    if (m.type() === 'error') problems.push(`console ${m.text()}`);
  });
  page.on('pageerror', (e) => problems.push(`script ${e.message}`));
  page.on('response', (r) => {
    if (r.status() >= 400) problems.push(`${r.status()} ${r.url()}`);
  });
  return { context, page, problems };
}
