// Loaded before run_wasm.js (node -r): Date.now() answers the same moment
// throughout the command, as a clock of milliseconds does for all that a
// fast command does within one tick. The module's C library takes the
// wall clock from Date.now(); the temporary files it makes must still each
// get a name of their own.
'use strict';
const moment = Date.now();
Date.now = () => moment;
