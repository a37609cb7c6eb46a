// Splits a script test file into ctest entries without touching the file: loaded with
// `node --import`, it hands every tests/**/*.test.mjs a node:test whose test() and describe()
// skip what the entry does not run.
//
//   MARVENTO_SCRIPT_ENGINE=chromium|webkit   a test belongs to the engine its own name or its
//                                            nearest describe names ("webkit", "chromium with
//                                            the page clock"); tests that name neither go with
//                                            chromium, which has no windows to pay for
//   MARVENTO_TEST_SHARD=K/N                  of what the engine keeps, every N-th test from the
//                                            K-th (1-based), in declaration order
// Unset, everything runs. Cases added to a file fall into an entry by these rules alone.

import { register } from "node:module";

register("./select-hooks.mjs", import.meta.url);
