import PrimeDialog from 'primevue/dialog';
import PrimeDrawer from 'primevue/drawer';
import { shownWithScreen } from '../screen.js';

// The kit's dialog and drawer as screens use them: they hide with their screen.
export const Dialog = shownWithScreen(PrimeDialog);
export const Drawer = shownWithScreen(PrimeDrawer);
