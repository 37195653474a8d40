// State objects as the program sends them, for the situations the pages must show.

const target = (kelvin, brightness, redNight = false, redOnly = false) => ({ kelvin, brightness, redNight, redOnly });

function segments() {
  const list = [];
  for (let j = 0; j < 96; j++) {
    const hour = j / 4;
    const kelvin = hour < 7 || hour >= 22 ? 1500 : hour < 18 ? 6500 : 3200;
    list.push({ start: j / 96, kelvin });
  }
  return list;
}

export const BUILTIN_PRESETS = [
  { id: "daylight", name: "Daylight", target: target(6500, 1) },
  { id: "coding", name: "Coding", target: target(5000, 0.95) },
  { id: "reading", name: "Reading", target: target(4500, 0.9) },
  { id: "evening", name: "Evening", target: target(3000, 0.8) },
  { id: "bedtime", name: "Bedtime", target: target(2000, 0.6) },
];

export const BERLIN = { name: "Berlin, Germany", latitude: 52.52437, longitude: 13.41053, timeZone: "Europe/Berlin" };

// A completed setup in schedule mode, mid-afternoon, everything available.
export function activeState() {
  return {
    prefs: {
      version: 2,
      completedSetup: true,
      mode: "schedule",
      profile: "comfort",
      manual: target(6500, 1),
      heldTarget: null,
      strength: 0.5,
      adjustBrightness: true,
      redNight: false,
      location: null,
      weekdayBed: 1380,
      weekdayWake: 420,
      weekendBed: 1410,
      weekendWake: 480,
      eveningTime: 1080,
      morningRamp: 45,
      eveningRamp: 60,
      sunsetOffset: 0,
      windDownMinutes: 180,
      customPhases: {},
      customPresets: [{ id: "mine", name: "Late film", target: target(2500, 0.7, true, false) }],
      excludedDisplays: [],
      pausedUntilResume: false,
      pauseUntil: null,
      launchAtLogin: true,
    },
    paused: false,
    phase: "Daylight",
    phaseId: 2,
    nextText: "Warming at 17:00.",
    target: target(6500, 1),
    targetLabel: "6500 K",
    strength: 0.5,
    hasAdjustment: false,
    holdingPreset: false,
    adjustmentText: "",
    presets: BUILTIN_PRESETS.concat([{ id: "mine", name: "Late film", target: target(2500, 0.7, true, false) }]),
    capabilities: { method: "gammaRamp", perDisplay: true, dimming: true, redStyles: true, minKelvin: 1500, note: null },
    displays: [
      { key: "\\\\?\\DISPLAY#A", name: "Laptop screen", builtIn: true },
      { key: "\\\\?\\DISPLAY#B", name: "DELL U2720Q", builtIn: false },
    ],
    banner: null,
    needsLocation: false,
    timeZone: "Europe/Berlin",
    sunrise: null,
    sunset: null,
    nowFraction: 0.625,
    segments: segments(),
    fallback: null,
    version: "1.1.0",
    updateVersion: null,
    updateError: null,
  };
}

export function withPrefs(state, changes) {
  return { ...state, prefs: { ...state.prefs, ...changes } };
}

export function pausedState() {
  const state = withPrefs(activeState(), { pausedUntilResume: true });
  return { ...state, paused: true, phase: "Paused", nextText: "Original colors until you activate Tawnlit." };
}

export function manualState() {
  const state = withPrefs(activeState(), { mode: "manual", manual: target(4000, 0.8) });
  return {
    ...state,
    phase: "Manual",
    phaseId: 0,
    nextText: "Your chosen colors stay until you change them.",
    target: target(4000, 0.8),
    targetLabel: "4000 K",
    segments: [],
    sunrise: null,
    sunset: null,
  };
}

export function heldPresetState() {
  const state = withPrefs(activeState(), { heldTarget: target(4500, 0.9) });
  return {
    ...state,
    phase: "Preset held",
    nextText: "Your settings are held until you return to schedule.",
    target: target(4500, 0.9),
    targetLabel: "4500 K",
    hasAdjustment: true,
    holdingPreset: true,
    adjustmentText: "Held until you return to schedule",
  };
}

export function applyErrorState() {
  return {
    ...activeState(),
    paused: true,
    phase: "Paused",
    nextText: "Windows refused to change the colors of: DELL U2720Q.",
  };
}

export function sunWithoutCityState() {
  const state = withPrefs(activeState(), { mode: "sun", location: null });
  return {
    ...state,
    paused: true,
    phase: "Paused",
    phaseId: 0,
    nextText: "Choose a city for Follow the Sun, or use a clock schedule.",
    needsLocation: true,
    segments: [],
    sunrise: null,
    sunset: null,
  };
}

export function sunState() {
  const state = withPrefs(activeState(), { mode: "sun", location: BERLIN });
  return { ...state, sunrise: 4.75 / 24, sunset: 21.5 / 24 };
}

export function updateAvailableState() {
  return { ...activeState(), updateVersion: "1.2.0" };
}

export function setupState() {
  const state = withPrefs(activeState(), { completedSetup: false, pausedUntilResume: true });
  return {
    ...state,
    paused: true,
    phase: "Paused",
    nextText: "Finish setup to choose how your screen follows the day.",
  };
}
