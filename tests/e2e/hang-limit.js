// The one deadline of a wait that only guards a test against a hang, as the native suites have
// it: whatever a test waits for comes in seconds even on a machine loaded several times over, so
// only a hang reaches this. KORIMEL_TEST_HANG_LIMIT (whole seconds) changes it, e.g. short to see
// a planted hang fail quickly.
const given = process.env.KORIMEL_TEST_HANG_LIMIT ?? "";
export const hangLimitMs = /^[1-9][0-9]*$/.test(given) ? Number(given) * 1000 : 5 * 60 * 1000;
