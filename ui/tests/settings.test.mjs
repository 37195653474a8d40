// The settings window: the first-run setup, the frame of sections, the city
// search, the entry point the program calls, and every section's content and
// controls.

import { test, describe } from "node:test";
import assert from "node:assert/strict";
import { pagesUnderTest, waitForCall, fence, CommandError } from "./harness.mjs";
import {
  activeState, pausedState, manualState, sunState, sunWithoutCityState, updateAvailableState,
  setupState, withPrefs, BERLIN,
} from "./states.mjs";

const withOpenPage = pagesUnderTest();

function withSettings(state, body, setUp) {
  return withOpenPage("settings.html", state, async (opened) => {
    await opened.page.waitForFunction(() => document.querySelector("#app").childElementCount > 0);
    await body(opened);
  }, setUp);
}

const CITY_RESULTS = [
  { label: "Berlin, Germany", location: BERLIN },
  { label: "Bern, Switzerland", location: { name: "Bern, Switzerland", latitude: 46.95, longitude: 7.45, timeZone: "Europe/Zurich" } },
];

// Commands other than the page's own polling and the test's fences.
function sent(program) {
  return program.calls.filter((c) => !["get_state", "fence", "suggested_city"].includes(c.command));
}

const button = (page, name) => page.getByRole("button", { name, exact: true });
const heading = (page) => page.textContent("h1");
const cards = (page) => page.$$eval(".content > *, .setup-content > *", (nodes) => nodes.map((n) => n.innerText.replace(/\s+/g, " ").trim()));

describe("first-run setup", () => {
  test("step 1 marks no profile until one is clicked, and Continue waits for it", async () => {
    await withSettings(withPrefs(setupState(), { profile: "strict" }), async ({ page, program }) => {
      assert.equal(await page.textContent(".setup-head .step"), "Step 1 of 3");
      assert.equal(await heading(page), "Welcome to Tawnlit");
      assert.equal(await page.$$eval(".choice.chosen", (n) => n.length), 0);
      assert.equal(await button(page, "Continue").isDisabled(), true);
      assert.equal(await page.$("text=Back"), null);

      program.clear();
      await page.click(".choice >> text=Strict");
      await waitForCall(program, (c) => c.command === "act");
      assert.deepEqual(program.actions(), [{ action: "profile", value: "strict" }]);
      await page.waitForSelector(".choice.chosen >> text=Strict");
      assert.equal(await button(page, "Continue").isDisabled(), false);
    });
  });

  test("the chosen mark follows the saved profile", async () => {
    await withSettings(setupState(), async ({ page, program }) => {
      program.handlers.act = (args) => (args.action === "profile" ? withPrefs(setupState(), { profile: args.value }) : program.state);
      await page.click(".choice >> text=Comfort");
      await page.waitForSelector(".choice.chosen >> text=Comfort");
      await page.click(".choice >> text=Strict");
      await page.waitForSelector(".choice.chosen >> text=Strict");
      assert.equal(await page.$$eval(".choice.chosen", (n) => n.length), 1);
    });
  });

  const step2 = [
    ["manual", [], ""],
    ["schedule", ["Your usual bedtime"], ""],
    ["sun", ["Choose your city", "Your usual bedtime"], ""],
  ];
  for (const [mode, cardTitles] of step2) {
    test("step 2 in " + mode + " mode shows " + (cardTitles.join(" and ") || "only the mode choice"), async () => {
      await withSettings(withPrefs(setupState(), { mode }), async ({ page }) => {
        await page.click(".choice >> text=Comfort");
        await button(page, "Continue").click();
        assert.equal(await page.textContent(".setup-head .step"), "Step 2 of 3");
        assert.equal(await heading(page), "How should your screen follow the day?");
        assert.deepEqual(await page.$$eval(".setup-content .card h2", (n) => n.map((h) => h.textContent)), cardTitles);
        assert.equal(await page.getAttribute('.seg[aria-label="Mode"] button[aria-pressed="true"]', "aria-pressed"), "true");
      });
    });
  }

  test("step 2 sends the mode and the bedtimes; Continue and Back send nothing", async () => {
    await withSettings(setupState(), async ({ page, program }) => {
      await page.click(".choice >> text=Comfort");
      await button(page, "Continue").click();
      program.clear();
      await page.click('.seg[aria-label="Mode"] >> text=Follow the Sun');
      await page.fill('label:has-text("Weekdays") input', "22:45");
      await page.fill('label:has-text("Weekends") input', "00:15");
      await fence(page);
      assert.deepEqual(program.actions(), [
        { action: "mode", value: "sun" },
        { action: "prefs", value: { weekdayBed: 1365 } },
        { action: "prefs", value: { weekendBed: 15 } },
      ]);
      program.clear();
      await button(page, "Back").click();
      assert.equal(await page.textContent(".setup-head .step"), "Step 1 of 3");
      await button(page, "Continue").click();
      await button(page, "Continue").click();
      assert.equal(await page.textContent(".setup-head .step"), "Step 3 of 3");
      await fence(page);
      assert.deepEqual(sent(program), []);
    });
  });

  test("step 3 sums up, and Save and activate completes setup and shows Today", async () => {
    await withSettings(withPrefs(setupState(), { mode: "sun", launchAtLogin: false }), async ({ page, program }) => {
      await page.click(".choice >> text=Comfort");
      await button(page, "Continue").click();
      await button(page, "Continue").click();
      assert.equal(await heading(page), "Ready");
      const details = await page.$$eval(".setup-content .detail", (rows) => rows.map((r) => [...r.children].map((c) => c.textContent)));
      assert.deepEqual(details, [
        ["Profile", "Comfort"],
        ["Mode", "Follow the Sun · no city yet"],
        ["Screen control", "Display gamma ramps"],
        ["When you save", "Tawnlit activates"],
      ]);
      await page.waitForSelector("text=Tawnlit lives in the system tray. Normal colors are always one click away, or press Ctrl+Alt+Shift+R.");
      program.clear();
      await page.click('label:has-text("Start Tawnlit when I log in") input');
      await waitForCall(program, (c) => c.command === "act");
      program.handlers.act = (args) => (args.action === "completeSetup" ? activeState() : program.state);
      await button(page, "Save and activate").click();
      await page.waitForSelector("h1 >> text=Today");
      assert.deepEqual(program.actions(), [
        { action: "prefs", value: { launchAtLogin: true } },
        { action: "completeSetup" },
      ]);
    });
  });

  test("a failed Save and activate still moves on, and the next poll shows setup again", async () => {
    await withSettings(setupState(), async ({ page, program, problems }) => {
      await page.click(".choice >> text=Comfort");
      await button(page, "Continue").click();
      await button(page, "Continue").click();
      program.handlers.act = (args) => {
        if (args.action === "completeSetup") throw new CommandError("Could not save local settings: disk full");
        return program.state;
      };
      await button(page, "Save and activate").click();
      await waitForCall(program, (c) => c.args?.action === "completeSetup");
      assert.equal(await page.textContent(".setup-head .step"), "Step 3 of 3");
      await page.evaluate(() => window.tawnlitOpen("general"));
      assert.equal(await heading(page), "Ready");
      await fence(page);
      assert.equal(problems.length, 1);
      problems.length = 0;
    });
  });

  test("every step leads with the banner, so a choice that cannot be saved says so", async () => {
    const banner = "Your saved settings could not be read. They have been kept as they are. EOF while parsing a value at line 1 column 20";
    await withSettings({ ...setupState(), banner }, async ({ page }) => {
      for (const step of ["Step 1 of 3", "Step 2 of 3", "Step 3 of 3"]) {
        assert.equal(await page.textContent(".setup-head .step"), step);
        assert.equal(await page.textContent(".setup-content > .notice:first-child"), banner);
        if (step === "Step 1 of 3") await page.click(".choice >> text=Comfort");
        if (step !== "Step 3 of 3") await button(page, "Continue").click();
      }
    });
  });

  test("the program's call with setup shows the setup at its current step", async () => {
    await withSettings(setupState(), async ({ page }) => {
      await page.click(".choice >> text=Comfort");
      await button(page, "Continue").click();
      await page.evaluate(() => window.tawnlitOpen("setup"));
      assert.equal(await page.textContent(".setup-head .step"), "Step 2 of 3");
    });
  });

  test("Run setup again starts over at step 1 with no choice marked", async () => {
    await withSettings(activeState(), async ({ page, program }) => {
      await button(page, "General").click();
      program.handlers.act = (args) => (args.action === "restartSetup" ? setupState() : program.state);
      await button(page, "Run setup again").click();
      await page.waitForSelector(".setup-head");
      assert.equal(await page.textContent(".setup-head .step"), "Step 1 of 3");
      assert.equal(await page.$$eval(".choice.chosen", (n) => n.length), 0);
      assert.equal(await button(page, "Continue").isDisabled(), true);
      assert.deepEqual(program.actions(), [{ action: "restartSetup" }]);
    });
  });
});

describe("frame", () => {
  test("the sidebar lists the sections and marks the current one; a click switches", async () => {
    await withSettings(activeState(), async ({ page, program }) => {
      const nav = await page.$$eval("nav.sidebar .nav", (b) => b.map((x) => x.textContent + (x.getAttribute("aria-current") === "page" ? "*" : "")));
      assert.deepEqual(nav, ["Today*", "Schedule", "Location", "Displays", "General", "About"]);
      assert.equal(await page.getAttribute("nav.sidebar", "aria-label"), "Settings");
      assert.equal(await page.innerText("nav.sidebar .foot"), "Daylight\nVersion 1.1.0");
      const subtitles = [
        ["Today", "What your screen is doing now, and the rest of the day."],
        ["Schedule", "How warm and dim each part of the day gets."],
        ["Location", "Sunrise and sunset for Follow the Sun."],
        ["Displays", "Which screens Tawnlit adjusts, and how."],
        ["General", "Start at login, updates and setup."],
        ["About", "Version and acknowledgements."],
      ];
      for (const [label, subtitle] of subtitles) {
        await page.click("nav.sidebar .nav >> text=" + label);
        assert.equal(await heading(page), label);
        assert.equal(await page.textContent(".header p"), subtitle);
        assert.equal(await page.textContent('nav.sidebar .nav[aria-current="page"]'), label);
      }
      await fence(page);
      assert.deepEqual(sent(program), []);
    });
  });

  test("tawnlitOpen switches sections; a key that names none shows Today", async () => {
    await withSettings(activeState(), async ({ page }) => {
      for (const [key, title] of [["general", "General"], ["displays", "Displays"], ["nowhere", "Today"], ["setup", "Today"], ["about", "About"]]) {
        await page.evaluate((k) => window.tawnlitOpen(k), key);
        assert.equal(await heading(page), title, key);
      }
    });
  });

  test("the banner leads the content, and the bottom bar carries the status and the pause controls", async () => {
    await withSettings({ ...activeState(), banner: "Your saved settings could not be read. Unexpected end." }, async ({ page, program }) => {
      assert.equal(await page.textContent(".content > .notice:first-child"), "Your saved settings could not be read. Unexpected end.");
      assert.equal(await page.textContent(".bar .next"), "Warming at 17:00.");
      program.clear();
      await button(page, "Restore colors").click();
      await button(page, "Pause").click();
      await fence(page);
      assert.deepEqual(program.actions(), [{ action: "restore" }, { action: "pause", value: {} }]);
    });
  });

  test("paused, the bottom bar offers Activate instead of Pause", async () => {
    await withSettings(pausedState(), async ({ page, program }) => {
      assert.equal(await page.$('.bar button:text-is("Pause")'), null);
      program.clear();
      await page.click('.bar button:text-is("Activate")');
      await waitForCall(program, (c) => c.command === "act");
      assert.deepEqual(program.actions(), [{ action: "activate" }]);
    });
  });

  test("the section shown survives polls", async () => {
    await withSettings(activeState(), async ({ page, program }) => {
      await button(page, "Displays").click();
      await page.clock.runFor(3000);
      await waitForCall(program, () => program.of("get_state").length >= 4);
      assert.equal(await heading(page), "Displays");
    });
  });

  test("polls keep where the content is scrolled to; another view starts at the top", async () => {
    await withSettings(activeState(), async ({ page, program }) => {
      const scrolled = () => page.evaluate(() => document.querySelector(".content").scrollTop);
      await button(page, "Schedule").click();
      const room = await page.evaluate(() => {
        const content = document.querySelector(".content");
        return content.scrollHeight - content.clientHeight;
      });
      assert.ok(room >= 40, "the Schedule section overflows the window (" + room + " px)");
      await page.evaluate(() => { document.querySelector(".content").scrollTop = 40; });
      const polls = program.of("get_state").length;
      await page.clock.runFor(2000);
      await waitForCall(program, () => program.of("get_state").length >= polls + 2);
      await fence(page);
      assert.equal(await heading(page), "Schedule");
      assert.equal(await scrolled(), 40);
      await button(page, "Today").click();
      await button(page, "Schedule").click();
      assert.equal(await scrolled(), 0);
    });
  });
});

describe("city search", () => {
  test("each keystroke searches; only the results change while the field has the focus; a pick saves the city", async () => {
    await withSettings(withPrefs(activeState(), { mode: "sun" }), async ({ page, program }) => {
      await button(page, "Location").click();
      program.handlers.search_cities = (args) => (args.query.length < 2 ? [] : CITY_RESULTS);
      program.clear();
      await page.click('input[aria-label="City"]');
      await page.keyboard.type("Ber");
      await page.waitForSelector(".results button >> text=Bern, Switzerland");
      assert.deepEqual(program.of("search_cities"), [{ query: "B" }, { query: "Be" }, { query: "Ber" }]);
      const results = await page.$$eval(".results button", (b) => b.map((x) => x.textContent));
      assert.deepEqual(results, ["Berlin, Germany  ·  Europe/Berlin", "Bern, Switzerland  ·  Europe/Zurich"]);

      // A poll with another state does not tear down the field being typed in.
      program.state = withPrefs(sunState(), { location: BERLIN });
      await page.clock.runFor(1000);
      await fence(page);
      assert.equal(await page.textContent(".card h2"), "No city chosen");
      assert.equal(await page.inputValue('input[aria-label="City"]'), "Ber");

      program.clear();
      await page.click(".results button >> text=Berlin, Germany");
      await waitForCall(program, (c) => c.command === "act");
      assert.deepEqual(program.actions(), [{ action: "prefs", value: { location: BERLIN } }]);
      await page.waitForSelector(".card h2 >> text=Berlin, Germany");
      assert.equal(await page.textContent(".card .caption"), "52.52, 13.41 · Europe/Berlin");
      assert.equal(await page.inputValue('input[aria-label="City"]'), "");
      assert.equal(await page.$$eval(".results button", (b) => b.length), 0);
    });
  });

  test("a result reached with the keyboard survives polls and is picked with Enter", async () => {
    await withSettings(activeState(), async ({ page, program }) => {
      await button(page, "Location").click();
      program.handlers.search_cities = () => CITY_RESULTS;
      await page.click('input[aria-label="City"]');
      await page.keyboard.type("Bern");
      await page.waitForSelector(".results button >> text=Bern, Switzerland");
      await page.keyboard.press("Tab");
      await page.keyboard.press("Tab");
      await page.clock.runFor(2000);
      await fence(page);
      assert.equal(await page.evaluate(() => document.activeElement.textContent), "Bern, Switzerland  ·  Europe/Zurich");
      program.clear();
      await page.keyboard.press("Enter");
      await waitForCall(program, (c) => c.command === "act");
      assert.deepEqual(program.actions(), [{ action: "prefs", value: { location: CITY_RESULTS[1].location } }]);
    });
  });

  test("a failed search leaves the previous results", async () => {
    await withSettings(activeState(), async ({ page, program, problems }) => {
      await button(page, "Location").click();
      program.handlers.search_cities = (args) => {
        if (args.query === "Berx") throw new CommandError("search failed");
        return CITY_RESULTS;
      };
      await page.fill('input[aria-label="City"]', "Ber");
      await page.waitForSelector(".results button >> text=Berlin, Germany");
      await page.fill('input[aria-label="City"]', "Berx");
      await waitForCall(program, (c) => c.args?.query === "Berx");
      await fence(page);
      assert.equal(await page.$$eval(".results button", (b) => b.length), 2);
      problems.length = 0;
    });
  });

  test("the suggested city fills the search field when it is still empty", async () => {
    await withSettings(withPrefs(setupState(), { mode: "sun" }), async ({ page, program }) => {
      await waitForCall(program, (c) => c.command === "search_cities");
      assert.deepEqual(program.of("search_cities"), [{ query: "Berlin" }]);
      await page.click(".choice >> text=Comfort");
      await button(page, "Continue").click();
      assert.equal(await page.inputValue('input[aria-label="City"]'), "Berlin");
      assert.equal(await page.$$eval(".results button", (b) => b.length), 2);
    }, (program) => {
      program.handlers.suggested_city = () => ({ label: "Berlin, Germany", location: BERLIN });
      program.handlers.search_cities = () => CITY_RESULTS;
    });
  });

  test("a suggested city that arrives after the user typed is ignored", async () => {
    let answer;
    await withSettings(activeState(), async ({ page, program }) => {
      await button(page, "Location").click();
      await page.fill('input[aria-label="City"]', "Tok");
      await waitForCall(program, (c) => c.command === "search_cities");
      answer({ label: "Berlin, Germany", location: BERLIN });
      await fence(page);
      await fence(page);
      assert.deepEqual(program.of("search_cities"), [{ query: "Tok" }]);
      assert.equal(await page.inputValue('input[aria-label="City"]'), "Tok");
    }, (program) => {
      program.handlers.suggested_city = () => new Promise((resolve) => { answer = resolve; });
    });
  });

  test("no suggestion leaves the field empty", async () => {
    await withSettings(activeState(), async ({ page, program }) => {
      await waitForCall(program, (c) => c.command === "suggested_city");
      await button(page, "Location").click();
      await fence(page);
      assert.equal(await page.inputValue('input[aria-label="City"]'), "");
      assert.deepEqual(program.of("search_cities"), []);
    });
  });
});

describe("sections", () => {
  const show = async (page, label) => {
    await button(page, label).click();
    return cards(page);
  };

  const views = [
    ["Today", activeState(), [
      "Daylight 6500 K · 100% software brightness 00 06 12 18 24 Sunrise — Sunset — Warming at 17:00. Time zone: Europe/Berlin.",
    ]],
    ["Today", pausedState(), [
      "Ready when you are Tawnlit's screen adjustment is paused. Activate 00 06 12 18 24 Sunrise — Sunset — Original colors until you activate Tawnlit. Time zone: Europe/Berlin.",
    ]],
    ["Today", manualState(), [
      "Manual 4000 K · 80% software brightness 00 06 12 18 24 Your chosen colors stay until you change them. Time zone: Europe/Berlin.",
    ]],
    ["Today", { ...sunState(), fallback: "Berlin has no sunset today; clock times are used." }, [
      "Daylight 6500 K · 100% software brightness 00 06 12 18 24 Sunrise 04:45 Sunset 21:30 Berlin has no sunset today; clock times are used. Warming at 17:00. Time zone: Europe/Berlin.",
    ]],
    ["Today", { ...activeState(), capabilities: { ...activeState().capabilities, note: "Using gamma ramps." } }, [
      "Daylight 6500 K · 100% software brightness 00 06 12 18 24 Sunrise — Sunset — Warming at 17:00. Time zone: Europe/Berlin.",
      "Using gamma ramps.",
    ]],
    ["Schedule", manualState(), ["Mode Follow the Sun Clock schedule Manual"]],
    ["Schedule", activeState(), [
      "Mode Follow the Sun Clock schedule Manual Comfort Strict Intensity 50% Gentle Strong",
      "Your day Weekday wake Weekday bedtime Weekend wake Weekend bedtime Evening starts Wind-down before bed Off 30 minutes 45 minutes 60 minutes 90 minutes 120 minutes 150 minutes 180 minutes",
      "Dim the screen in the evening and at bedtime Red-dominant colors at bedtime",
    ]],
    ["Location", activeState(), [
      "No city chosen City search works offline from a built-in list. Only the chosen city's rounded coordinates and time zone are saved on this computer.",
    ]],
    ["Displays", activeState(), [
      "Screen control Display gamma ramps Dimming Available Red styles Available",
      "Displays Laptop screen (built-in) DELL U2720Q",
    ]],
    ["Displays", {
      ...activeState(),
      capabilities: { method: "unsupported", perDisplay: false, dimming: false, redStyles: false, minKelvin: 6500, note: "No display could be adjusted." },
      displays: [],
    }, [
      "Screen control Not available on this system Dimming Not available here Red styles Not available here",
      "No display could be adjusted.",
      "Displays No displays reported. On this system one setting applies to every display.",
    ]],
    ["Displays", { ...activeState(), capabilities: { ...activeState().capabilities, method: "magnification", perDisplay: false } }, [
      "Screen control Windows color filter (all displays) Dimming Available Red styles Available",
      "Displays Laptop screen (built-in) DELL U2720Q On this system one setting applies to every display.",
    ]],
    ["Displays", { ...activeState(), capabilities: { ...activeState().capabilities, method: "somethingNew" } }, [
      "Screen control somethingNew Dimming Available Red styles Available",
      "Displays Laptop screen (built-in) DELL U2720Q",
    ]],
    ["General", activeState(), [
      "Start Tawnlit when I log in Restore normal colors at any time with Ctrl+Alt+Shift+R (not available on Wayland desktops).",
      "Version 1.1.0 Check for updates Download page Tawnlit looks for a new version about once a day. It downloads and restarts only when you choose.",
      "Run setup again Help and support",
    ]],
    ["General", { ...updateAvailableState(), updateError: "Update check failed: timed out" }, [
      "Start Tawnlit when I log in Restore normal colors at any time with Ctrl+Alt+Shift+R (not available on Wayland desktops).",
      "Version 1.1.0 Tawnlit 1.2.0 is available. Update and restart Update check failed: timed out Check for updates Download page Tawnlit looks for a new version about once a day. It downloads and restarts only when you choose.",
      "Run setup again Help and support",
    ]],
  ];
  for (const [label, state, expected] of views) {
    test(label + " for " + state.phase + " in " + state.prefs.mode + " mode" + (state.capabilities.note ? " with a note" : ""), async () => {
      await withSettings(state, async ({ page }) => {
        assert.deepEqual(await show(page, label), expected);
      });
    });
  }

  test("About names the version and the acknowledgements", async () => {
    await withSettings(activeState(), async ({ page }) => {
      await button(page, "About").click();
      assert.equal(await page.textContent(".card h2"), "Tawnlit 1.1.0");
      assert.match(await page.textContent(".card .muted"), /^Warms and dims your screen with the sun\./);
      const lines = (await page.textContent("pre.ack")).split("\n");
      assert.equal(lines.length, 3);
      assert.match(lines[0], /CC BY 4\.0/);
      assert.equal(lines[1], "Fonts: Zen Old Mincho, Zen Kaku Gothic New, DM Mono — SIL Open Font License 1.1.");
      assert.match(lines[2], /MIT and Apache-2\.0/);
    });
  });

  test("sun mode offers the evening offsets with an unlisted saved one in its place", async () => {
    await withSettings(withPrefs(sunState(), { sunsetOffset: 20 }), async ({ page }) => {
      await button(page, "Schedule").click();
      const options = await page.$$eval('label:has-text("Evening colors by") option', (o) => o.map((x) => [Number(x.value), x.textContent, x.selected]));
      assert.deepEqual(options, [
        [-60, "60 minutes before sunset", false], [-45, "45 minutes before sunset", false],
        [-30, "30 minutes before sunset", false], [-15, "15 minutes before sunset", false],
        [0, "Sunset", false], [15, "15 minutes after sunset", false], [20, "20 minutes after sunset", true],
        [30, "30 minutes after sunset", false], [45, "45 minutes after sunset", false], [60, "60 minutes after sunset", false],
      ]);
      assert.equal(await page.$('label:has-text("Evening starts")'), null);
    });
  });

  test("an unlisted wind-down marks no choice and shows Off; picking another saves it", async () => {
    await withSettings(withPrefs(activeState(), { windDownMinutes: 100 }), async ({ page, program }) => {
      await button(page, "Schedule").click();
      const select = page.locator('label:has-text("Wind-down before bed") select');
      assert.equal(await select.inputValue(), "0");
      assert.deepEqual(await select.locator("option").evaluateAll((o) => o.filter((x) => x.hasAttribute("selected")).length), 0);
      program.clear();
      await select.selectOption("45");
      await waitForCall(program, (c) => c.command === "act");
      assert.deepEqual(program.actions(), [{ action: "prefs", value: { windDownMinutes: 45 } }]);
    });
  });

  test("while a time field or a selection has the focus polls leave it in place", async () => {
    for (const field of ['label:has-text("Weekday wake") input', 'label:has-text("Wind-down before bed") select']) {
      await withSettings(activeState(), async ({ page, program }) => {
        await button(page, "Schedule").click();
        await page.focus(field);
        program.state = manualState();
        await page.clock.runFor(2000);
        await fence(page);
        assert.equal(await page.locator(field).evaluate((node) => node === document.activeElement), true, field);
        await page.click("h1");
        await page.clock.runFor(1000);
        await page.waitForFunction(() => document.querySelector('label.field') === null);
      });
    }
  });

  test("a field that had the focus when the window was hidden holds nothing back once it is shown again", async () => {
    const fields = [
      ["Schedule", 'label:has-text("Weekday wake") input'],
      ["Schedule", 'label:has-text("Wind-down before bed") select'],
      ["Location", 'input[aria-label="City"]'],
    ];
    for (const [section, field] of fields) {
      await withSettings(activeState(), async ({ page, program }) => {
        await button(page, section).click();
        await page.focus(field);
        await page.evaluate(() => window.__setHidden(true));
        program.state = { ...activeState(), phase: "Evening", nextText: "Wind-down at 21:00." };
        await page.evaluate(() => window.__setHidden(false));
        await page.waitForFunction(() => document.querySelector(".bar .next").textContent === "Wind-down at 21:00.");
        assert.equal(await heading(page), section, field);
      });
    }
  });

  test("a display toggle sends the whole new exclusion list", async () => {
    const state = withPrefs(activeState(), { excludedDisplays: ["\\\\?\\DISPLAY#B", "gone"] });
    await withSettings(state, async ({ page, program }) => {
      await button(page, "Displays").click();
      const laptop = page.locator('label.toggle:has-text("Laptop screen (built-in)") input');
      const dell = page.locator('label.toggle:has-text("DELL U2720Q") input');
      assert.equal(await laptop.isChecked(), true);
      assert.equal(await dell.isChecked(), false);
      program.clear();
      await dell.click();
      await laptop.click();
      await fence(page);
      assert.deepEqual(program.actions(), [
        { action: "prefs", value: { excludedDisplays: ["gone"] } },
        { action: "prefs", value: { excludedDisplays: ["\\\\?\\DISPLAY#B", "gone", "\\\\?\\DISPLAY#A"] } },
      ]);
    });
  });

  // Each section control, how to use it, and what reaches the program.
  const controls = [
    ["Today", pausedState(), (p) => p.click('.card button:text-is("Activate")'), [["act", { action: "activate" }]]],
    ["Schedule", activeState(), (p) => p.click('.seg[aria-label="Mode"] >> text=Follow the Sun'), [["act", { action: "mode", value: "sun" }]]],
    ["Schedule", activeState(), (p) => p.click('.seg[aria-label="Mode"] >> text=Manual'), [["act", { action: "mode", value: "manual" }]]],
    ["Schedule", activeState(), (p) => p.click('.seg[aria-label="Profile"] >> text=Strict'), [["act", { action: "profile", value: "strict" }]]],
    ["Schedule", activeState(), (p) => p.fill('label:has-text("Weekday wake") input', "06:30"), [["act", { action: "prefs", value: { weekdayWake: 390 } }]]],
    ["Schedule", activeState(), (p) => p.fill('label:has-text("Weekday bedtime") input', "23:15"), [["act", { action: "prefs", value: { weekdayBed: 1395 } }]]],
    ["Schedule", activeState(), (p) => p.fill('label:has-text("Weekend wake") input', "09:00"), [["act", { action: "prefs", value: { weekendWake: 540 } }]]],
    ["Schedule", activeState(), (p) => p.fill('label:has-text("Weekend bedtime") input', "00:30"), [["act", { action: "prefs", value: { weekendBed: 30 } }]]],
    ["Schedule", activeState(), (p) => p.fill('label:has-text("Evening starts") input', "19:00"), [["act", { action: "prefs", value: { eveningTime: 1140 } }]]],
    ["Schedule", activeState(), (p) => p.fill('label:has-text("Evening starts") input', ""), []],
    ["Schedule", sunState(), (p) => p.selectOption('label:has-text("Evening colors by") select', "-30"), [["act", { action: "prefs", value: { sunsetOffset: -30 } }]]],
    ["Schedule", activeState(), (p) => p.selectOption('label:has-text("Wind-down before bed") select', "90"), [["act", { action: "prefs", value: { windDownMinutes: 90 } }]]],
    ["Schedule", activeState(), (p) => p.click('label:has-text("Dim the screen") input'), [["act", { action: "prefs", value: { adjustBrightness: false } }]]],
    ["Schedule", activeState(), (p) => p.click('label:has-text("Red-dominant colors") input'), [["act", { action: "prefs", value: { redNight: true } }]]],
    ["General", activeState(), (p) => p.click('label:has-text("Start Tawnlit when I log in") input'), [["act", { action: "prefs", value: { launchAtLogin: false } }]]],
    ["General", activeState(), (p) => button(p, "Download page").click(), [["open_link", { target: "download" }]]],
    ["General", activeState(), (p) => button(p, "Help and support").click(), [["open_link", { target: "support" }]]],
    ["General", activeState(), (p) => button(p, "Check for updates").click(), [["check_update", {}]]],
    ["General", updateAvailableState(), (p) => button(p, "Update and restart").click(), [["install_update", {}]]],
  ];
  for (const [section, state, use, expected] of controls) {
    test(section + ": " + use.toString().replace(/\s+/g, " ").slice(6, 90) + " sends " + JSON.stringify(expected), async () => {
      await withSettings(state, async ({ page, program }) => {
        await button(page, section).click();
        program.clear();
        await use(page);
        await page.locator("body").click({ position: { x: 900, y: 5 } });
        await fence(page);
        assert.deepEqual(sent(program).map((c) => [c.command, c.args]), expected);
      });
    });
  }

  test("Intensity saves once, on release, and sends nothing while it moves", async () => {
    await withSettings(activeState(), async ({ page, program }) => {
      await button(page, "Schedule").click();
      program.clear();
      const box = await page.locator('input[aria-label="Intensity"]').boundingBox();
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
      await page.mouse.down();
      await page.mouse.move(box.x + box.width * 0.8, box.y + box.height / 2, { steps: 5 });
      program.state = manualState();
      await page.clock.runFor(1000);
      await fence(page);
      assert.deepEqual(program.actions(), []);
      assert.equal(await heading(page), "Schedule");
      assert.notEqual(await page.$('input[aria-label="Intensity"]'), null, "a poll did not tear down the slider");
      await page.mouse.up();
      await waitForCall(program, (c) => c.command === "act");
      const [save] = program.actions();
      assert.equal(save.action, "saveStrength");
      assert.ok(save.value > 0.6 && save.value <= 0.85, String(save.value));
      assert.equal(program.actions().length, 1);
    });
  });

  test("the reply of an update check is rendered", async () => {
    await withSettings(activeState(), async ({ page }) => {
      await button(page, "General").click();
      await button(page, "Check for updates").click();
      await page.waitForSelector("text=Update check failed: no answer");
    }, (program) => {
      program.handlers.check_update = () => ({ ...activeState(), updateError: "Update check failed: no answer" });
    });
  });

  test("Update and restart shows a failure in an alert", async () => {
    await withSettings(updateAvailableState(), async ({ page }) => {
      await button(page, "General").click();
      const shown = new Promise((resolve) => {
        page.once("dialog", async (dialog) => {
          resolve([dialog.type(), dialog.message()]);
          await dialog.dismiss();
        });
      });
      await button(page, "Update and restart").click({ noWaitAfter: true });
      assert.deepEqual(await shown, ["alert", "No update is available."]);
    }, (program) => {
      program.handlers.install_update = () => { throw new CommandError("No update is available."); };
    });
  });

  test("a malformed state object never stops the page", async () => {
    const shapes = [
      { prefs: { completedSetup: true, location: "Berlin", excludedDisplays: "all" }, displays: "none", capabilities: [] },
      { prefs: { completedSetup: true, mode: "sun", sunsetOffset: "x", location: { latitude: "n" } }, sunrise: "early" },
      { prefs: { completedSetup: false, mode: 4 }, capabilities: null },
      { prefs: null },
    ];
    await withSettings(activeState(), async ({ page, program }) => {
      for (const shape of shapes) {
        program.state = shape;
        for (const label of ["Today", "Schedule", "Location", "Displays", "General", "About"]) {
          await page.evaluate((key) => window.tawnlitOpen(key), label.toLowerCase());
          await page.evaluate(() => Tawnlit.refresh());
          await page.waitForFunction(() => document.querySelector("#app").childElementCount > 0);
        }
      }
      program.state = activeState();
      await page.evaluate(() => window.tawnlitOpen("today"));
      await page.evaluate(() => Tawnlit.refresh());
      await page.waitForSelector("h1 >> text=Today");
    });
  });
});
