// Module hook of select.mjs: test files importing node:test get select-test.mjs instead.
const SHIM = new URL("./select-test.mjs", import.meta.url).href;

export async function resolve(specifier, context, nextResolve) {
  if ((specifier === "node:test" || specifier === "test") && context.parentURL?.endsWith(".test.mjs"))
    return { url: SHIM, shortCircuit: true };
  return nextResolve(specifier, context);
}
