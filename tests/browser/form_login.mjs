// Logs in to the chassis' HTTP server with headless Chromium (Debian's
// /usr/bin/chromium, driven by playwright-core), opens a page of forms,
// submits the readback of one attribute and waits for the reply in the
// page's response frame.
//
//   node form_login.mjs BASE_URL PAGE USER PASSWORD PROFILE_DIR LABEL
//
// Prints "reply: <text>" and ends with 0 when the reply came; any failure
// ends with 1 and says why.
import { chromium } from 'playwright-core';

const [base, pagePath, username, password, profile, label] = process.argv.slice(2);
if (!label) {
  console.error('usage: node form_login.mjs BASE_URL PAGE USER PASSWORD PROFILE_DIR LABEL');
  process.exit(2);
}

const flags = [
  '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
];
const pageScripts = ['checkCookie', 'starttime', 'onloadTimeout', 'display_username', 'toCursorDefault'];

function fail(why) {
  throw new Error(why);
}

const context = await chromium.launchPersistentContext(profile, {
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: flags,
  httpCredentials: { username, password },
  timeout: 30000,
});
let status = 0;
try {
  const page = context.pages()[0] ?? (await context.newPage());
  page.setDefaultTimeout(30000);
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));

  const opened = await page.goto(new URL(pagePath, base).href);
  if (!opened || opened.status() !== 200) fail(`page answered ${opened && opened.status()}`);
  const missing = await page.evaluate(
    (names) => names.filter((n) => typeof window[n] !== 'function'), pageScripts);
  if (missing.length) fail(`scripts of the body tag missing: ${missing.join(', ')}`);

  await page.click(`form[name="${label}"] input[type="submit"][value="Readback"]`);
  const frame = page.frameLocator('iframe[name="IPC-Response"]');
  await frame.locator('body').filter({ hasText: label }).waitFor();
  const reply = (await frame.locator('body').innerText()).replace(/[\s\u00a0]+/g, ' ').trim();
  console.log(`reply: ${reply}`);

  // The page shows the logged-in name once a post has answered.
  await page.reload();
  const shown = await page.locator('#username').innerText();
  if (shown !== username) fail(`the page shows the user "${shown}"`);
  if (errors.length) fail(`script errors: ${errors.join('; ')}`);
} catch (e) {
  console.error(`browser test: ${e.message}`);
  status = 1;
} finally {
  await context.close();
}
process.exit(status);
