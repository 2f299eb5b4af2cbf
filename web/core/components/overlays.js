import PrimeDialog from 'primevue/dialog';
import PrimeDrawer from 'primevue/drawer';
import PrimeSelect from 'primevue/select';
import { closedWithScreen, shownWithScreen } from '../screen.js';

// The kit's dialog and drawer as screens use them: they hide with their
// screen; the kit's dropdown closes its open list when its screen hides.
export const Dialog = shownWithScreen(PrimeDialog);
export const Drawer = shownWithScreen(PrimeDrawer);
export const Select = closedWithScreen(PrimeSelect);
