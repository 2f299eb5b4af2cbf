import { createApp } from 'vue';
import { createPinia } from 'pinia';
import PrimeVue from 'primevue/config';
import Tooltip from 'primevue/tooltip';
import 'primeicons/primeicons.css';
import './styles.css';
import App from '../shell/App.vue';
import { router } from '../shell/router.js';
import { initPlatform } from './platform.js';
import { useModulesStore } from '../shell/modules.js';
import { theme } from './theme.js';

const app = createApp(App);
app.use(createPinia());
initPlatform();
useModulesStore().init();
app.use(router);
app.use(PrimeVue, { theme: { preset: theme, options: { darkModeSelector: '.app-dark', cssLayer: false } } });
app.directive('tooltip', Tooltip);
document.documentElement.classList.add('app-dark');
document.addEventListener('contextmenu', (e) => {
  const editable = e.target instanceof Element && e.target.closest('input, textarea, [contenteditable="true"]');
  if (!editable) e.preventDefault();
});
app.mount('#app');
