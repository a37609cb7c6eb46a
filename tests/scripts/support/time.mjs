// How long a test may wait for something that should come. MARVENTO_TEST_TIME_SCALE (a positive
// number, 1 unless set) stretches every such ceiling at once for a slow or busy machine; the
// ctest entries pass on the value the build was configured with.
//
//   ceiling(ms)   a wait for a condition: the test's own figure, at least two minutes, times the
//                 scale. A healthy run stops waiting when the condition holds, so a high ceiling
//                 costs nothing there; it only keeps a loaded machine from failing.
//   scaled(ms)    ms times the scale, for the few real-time figures that are no hang guard

const MIN_CEILING_MS = 120000;

export function timeScale() {
  const value = Number(process.env.MARVENTO_TEST_TIME_SCALE ?? "");
  return Number.isFinite(value) && value > 0 ? value : 1;
}

export const scaled = (ms) => Math.round(ms * timeScale());
export const ceiling = (ms = 0) => scaled(Math.max(ms, MIN_CEILING_MS));

// Whether `promise` settles within `ms`. The timer goes with the answer: a pending ceiling would
// keep the test file's process alive, and its ctest entry running, until it ran out.
export async function settlesWithin(promise, ms) {
  let timer;
  const expired = new Promise((resolve) => {
    timer = setTimeout(() => resolve(false), ms);
  });
  try {
    return await Promise.race([promise.then(() => true), expired]);
  } finally {
    clearTimeout(timer);
  }
}
