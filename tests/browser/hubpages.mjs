// The hub pages in headless Chromium: from the status page to the hub
// carrier's slot page, its add-on button to the hub page, a hub slot link
// to the hub-slot page, each without a script error, console error or
// failed request; the Refresh buttons of the hub and hub-slot pages reload
// their frames; an alarm raised on a hub-slot card turns its hub slot row
// red.
//
//   node hubpages.mjs BASE_URL BOARDCTL ROOT SHOTS_DIR PROFILE_DIR SLOT HUB \
//        HUBSLOT MODEL ADMIN:PASSWORD
//
// A one-hub carrier card is in SLOT with hub HUB behind it, and the card
// MODEL (an amplifier of the hub line) is in its hub slot HUBSLOT. Prints
// one "ok: ..." line per check and ends with 0; a failure ends with 1 and
// says why.
import { fail, ok, until, navigatedAway, retried, postIntoFrame, openContext } from './session.mjs';
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';

const args = process.argv.slice(2);
if (args.length !== 10) {
  console.error('usage: node hubpages.mjs BASE_URL BOARDCTL ROOT SHOTS_DIR PROFILE_DIR SLOT HUB ' +
                'HUBSLOT MODEL ADMIN:PW');
  process.exit(2);
}
const [base, boardctl, root, shots, profile, slot, hub, hubSlot, model, login] = args;
const admin = { username: login.slice(0, login.indexOf(':')),
                password: login.slice(login.indexOf(':') + 1) };

const major = 'rgb(176, 0, 0)';  // #b00000
const hubPath = `/product/slots/vorn/vorn${hub}.html`;
const hubSlotPath = `/product/slots/vorn/vorn${hub}slot${hubSlot}.html`;

function board(...a) {
  return execFileSync(boardctl, a, { env: { ...process.env, ZELV_ROOT: root } }).toString().trim();
}

const contents = (page) => page.frameLocator('iframe[name="iframe_contents"]');
const frameOf = (page) => page.frame({ name: 'iframe_contents' });

// The page is loaded, its onload chain ran to its end, nothing went wrong.
async function loaded(name, { page, problems }) {
  await page.waitForLoadState('load');
  await page.waitForFunction(() => document.body.style.cursor === 'default');
  const clock = await page.evaluate(() => document.getElementById('clock')?.textContent !== '');
  if (!clock) fail(`${name}: the clock did not start`);
  await page.screenshot({ path: `${shots}/hub-${name}.png`, fullPage: true });
  if (problems.length) fail(`${name}: ${problems.join(' | ')}`);
}

// The Refresh form posts into the frame, which loads again: a mark left in
// the frame's old document is gone from the new one, which shows banner.
async function refreshReloads(name, { page, problems }, form, banner) {
  await contents(page).locator('td.td_banner', { hasText: banner }).first().waitFor();
  await frameOf(page).evaluate(() => { window.zelvMark = 1; });
  await page.click(`form[name="${form}"] input[type="submit"]`);
  await until(`${name}: a reloaded frame`, 60000, () => retried(async () => {
    const f = frameOf(page);
    if (!f || (await f.evaluate(() => window.zelvMark === 1))) return false;
    return (await contents(page).locator('td.td_banner', { hasText: banner }).count()) > 0;
  }));
  if (problems.length) fail(`${name}: ${problems.join(' | ')}`);
  ok(`${name}: the Refresh button reloads the frame`);
}

async function toHubPage(a) {
  const { page } = a;
  await page.goto(new URL('/product/system-status.html', base).href);
  await loaded('status', a);
  ok('the status page loads');

  // The status list's carrier button opens the slot page; the list shows
  // it once it is written with the card known.
  const carrier = contents(page).locator('input.bt_link[value="OH-PROXY"]');
  await until('the carrier in the status list', 60000, () => retried(async () => {
    if ((await carrier.count()) > 0) return true;
    await page.click('form[name="system-status-refresh"] input[type="submit"]');
    await page.waitForLoadState('load');
    return false;
  }));
  await carrier.click();
  await page.waitForURL(`**/product/slots/slot${slot}.html`);
  await loaded('slot', a);
  // The banner appears once the slot page is written with the hub known.
  const addOn = contents(page).locator('input.bt_link[value="VORN"]');
  await until('the add-on button', 90000, () => retried(async () => {
    if ((await addOn.count()) > 0) return true;
    await page.click('form[name="slot-refresh"] input[type="submit"]');
    await page.waitForLoadState('load');
    return false;
  }));
  ok(`slot ${slot} carries the add-on banner`);

  await addOn.click();
  await page.waitForURL(`**${hubPath}`);
  await loaded('hub', a);
  await contents(page).locator('td.td_banner', { hasText: `VORN ${hub}` }).first().waitFor();
  ok('the add-on button opens the hub page');
}

async function toHubSlotPage(a) {
  const { page } = a;
  await contents(page).locator(`a[href="${hubSlotPath}"]`).click();
  await page.waitForURL(`**${hubSlotPath}`);
  await loaded('hub-slot', a);
  await contents(page).locator('td.td_banner', { hasText: `SLOT ${hubSlot}` })
    .filter({ hasText: model }).first().waitFor();
  ok('a hub slot link opens the hub-slot page');
}

async function alarmedRow(a) {
  const { page } = a;
  board('hub', 'set', slot, '1', hubSlot, '25', 'MajorHiHi');  // the module temperature alarm
  board('hub', 'alarm', slot, '1', hubSlot, '0020');
  await page.goto(new URL(hubPath, base).href);
  await loaded('hub-again', a);
  let seen = '';
  await until(`a red hub slot ${hubSlot} row`, 120000, () => retried(async () => {
    await postIntoFrame(page, 'form[name="vorn-refresh"] input[type="submit"]');
    const row = contents(page).locator('div.rTableRow', { hasText: `Slot ${hubSlot}:` }).first();
    await row.waitFor();
    // Class and colour are read together, from one document.
    const [cls, colour] = await row.locator('div').first().evaluate(
      (e) => [e.getAttribute('class'), getComputedStyle(e).color]);
    seen = colour;
    return cls === 'rTableSubject_major_alarm';
  }));
  if (seen !== major) fail(`the alarmed hub slot row is coloured ${seen}`);
  if (a.problems.length) fail(`alarm: ${a.problems.join(' | ')}`);
  ok('an alarm raised on the hub-slot card turns its hub slot row red');
}

let status = 0;
let a = null;
try {
  mkdirSync(shots, { recursive: true });
  a = await openContext(profile, admin);
  await toHubPage(a);
  await refreshReloads('hub page', a, 'vorn-refresh', `VORN ${hub}`);
  await toHubSlotPage(a);
  await refreshReloads('hub-slot page', a, 'vorn-slot-refresh', `SLOT ${hubSlot}`);
  await alarmedRow(a);
} catch (e) {
  console.error(`browser test: ${e.message}`);
  status = 1;
} finally {
  if (a) await a.context.close();
}
process.exit(status);
