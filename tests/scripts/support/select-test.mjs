// node:test as select.mjs describes it: the same exports, with test() and describe() that skip
// what the running entry leaves to another.
import * as nodeTest from "node:test";

export * from "node:test";

const ENGINES = ["chromium", "webkit"];

function selection() {
  const engine = process.env.MARVENTO_SCRIPT_ENGINE || null;
  if (engine !== null && !ENGINES.includes(engine))
    throw new Error(`MARVENTO_SCRIPT_ENGINE is ${engine}; it names one of ${ENGINES.join(", ")}`);
  const shardText = process.env.MARVENTO_TEST_SHARD || null;
  let shard = null;
  if (shardText !== null) {
    const match = /^(\d+)\/(\d+)$/.exec(shardText);
    const [index, count] = match ? [Number(match[1]), Number(match[2])] : [0, 0];
    if (!match || count < 1 || index < 1 || index > count)
      throw new Error(`MARVENTO_TEST_SHARD is ${shardText}; it is K/N with 1 <= K <= N`);
    shard = { index, count };
  }
  return { engine, shard };
}

const { engine: wanted, shard } = selection();
const engineOfName = (name) => ENGINES.find((engine) => new RegExp(engine, "i").test(String(name ?? ""))) ?? null;

// The engines of the describes being registered, innermost last.
const stack = [];
const currentEngine = () => stack.findLast((engine) => engine !== null) ?? null;
let counted = 0;

// node:test's (name?, options?, fn?) in any of its spellings.
function parse(args) {
  let [name, options, fn] = args;
  if (typeof name === "function") [name, options, fn] = [name.name, {}, name];
  else if (typeof name === "object" && name !== null) [name, options, fn] = [undefined, name, options];
  if (typeof options === "function") [options, fn] = [{}, options];
  return { name, options: options ?? {}, fn };
}

const elsewhere = (engine) => wanted !== null && (engine ?? "chromium") !== wanted;

function wrapDescribe(original) {
  return (...args) => {
    const { name, options, fn } = parse(args);
    const engine = engineOfName(name) ?? currentEngine();
    if (!options.skip && !options.todo && engineOfName(name) !== null && elsewhere(engine))
      return original(name, { ...options, skip: `in the ${engine} entry` }, fn);
    const body = fn
      ? function (...fnArgs) {
          stack.push(engineOfName(name));
          try {
            return fn.apply(this, fnArgs);
          } finally {
            stack.pop();
          }
        }
      : fn;
    return original(name, options, body);
  };
}

function wrapTest(original) {
  return (...args) => {
    const { name, options, fn } = parse(args);
    if (options.skip || options.todo) return original(name, options, fn);
    const engine = engineOfName(name) ?? currentEngine();
    if (elsewhere(engine)) return original(name, { ...options, skip: `in the ${engine ?? "chromium"} entry` }, fn);
    if (shard) {
      const position = counted++;
      if (position % shard.count !== shard.index - 1)
        return original(name, { ...options, skip: `in shard ${(position % shard.count) + 1}/${shard.count}` }, fn);
    }
    return original(name, options, fn);
  };
}

function withVariants(wrapped, original) {
  for (const variant of ["skip", "todo", "only"]) if (original[variant]) wrapped[variant] = original[variant];
  return wrapped;
}

export const test = withVariants(wrapTest(nodeTest.test), nodeTest.test);
export const it = withVariants(wrapTest(nodeTest.it), nodeTest.it);
export const describe = withVariants(wrapDescribe(nodeTest.describe), nodeTest.describe);
export const suite = nodeTest.suite ? withVariants(wrapDescribe(nodeTest.suite), nodeTest.suite) : undefined;
export default test;
