import { getVersion } from '../../core/native/app.js';

// The program's version, shown on the account page inside the program.
export const appVersion = () => getVersion();
