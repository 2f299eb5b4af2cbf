import { computed, ref } from 'vue';
import { defineStore } from 'pinia';
import { gameManagerApi as api } from './gameManagerApi.js';
import { elevate } from './permissions.js';
import { latestWins } from '../../core/latest.js';

// The projects of the signed-in user and the open one with its lists. An
// answer for a project that is no longer open is dropped.
export const useGameManagerStore = defineStore('gamemanager', () => {
  const projects = ref([]);
  const loading = ref(false);
  const project = ref(null);
  const members = ref([]);
  const versions = ref([]);
  const errors = ref([]);
  const warnings = ref([]);
  const maintenance = ref(null);
  const languages = computed(() => (project.value && project.value.languages) || []);
  const platforms = computed(() => (project.value && project.value.platforms) || []);
  const listLoad = latestWins();

  const openId = () => project.value && project.value.id;
  const stillOpen = (id) => openId() === id;

  async function loadProjects() {
    const current = listLoad.begin();
    loading.value = true;
    const r = await api.projects();
    if (!current()) return;
    loading.value = false;
    if (r.ok && Array.isArray(r.data && r.data.data)) projects.value = r.data.data.map(elevate);
  }

  function listLoader(target, call) {
    return async () => {
      const id = openId();
      if (!id) return;
      const r = await call(id);
      if (stillOpen(id) && r.ok && Array.isArray(r.data && r.data.data)) target.value = r.data.data;
    };
  }
  const loadMembers = listLoader(members, api.members);
  const loadVersions = listLoader(versions, api.versions);
  const loadErrors = listLoader(errors, api.errors);
  const loadWarnings = listLoader(warnings, api.warnings);

  const defaultMaintenance = () => ({
    isEnabled: false,
    messages: {},
    variables: {},
    defaultLanguage: languages.value[0] || 'tr',
    bypassIps: [],
  });

  async function loadMaintenance() {
    const id = openId();
    if (!id) return;
    const r = await api.maintenance(id);
    if (!stillOpen(id)) return;
    maintenance.value = r.ok && r.data && r.data.data ? r.data.data : defaultMaintenance();
  }

  const projectLoad = latestWins();
  async function open(id) {
    const current = projectLoad.begin();
    const r = await api.project(id);
    if (!current()) return false;
    if (!r.ok || !r.data || !r.data.data) return false;
    project.value = elevate(r.data.data);
    members.value = [];
    versions.value = [];
    errors.value = [];
    warnings.value = [];
    maintenance.value = null;
    const p = project.value;
    await Promise.all([
      p.canViewVersions && loadVersions(),
      p.canViewErrors && loadErrors(),
      p.canViewWarnings && loadWarnings(),
      p.canViewMaintenance && loadMaintenance(),
      loadMembers(),
    ]);
    return true;
  }

  async function refreshProject() {
    const id = openId();
    if (!id) return;
    const r = await api.project(id);
    if (stillOpen(id) && r.ok && r.data && r.data.data) project.value = elevate(r.data.data);
  }

  function close() {
    projectLoad.drop();
    project.value = null;
  }

  // Everything of the previous account goes, its project key too.
  function reset() {
    close();
    listLoad.drop();
    projects.value = [];
    loading.value = false;
    members.value = [];
    versions.value = [];
    errors.value = [];
    warnings.value = [];
    maintenance.value = null;
  }

  return {
    projects, loading, project, members, versions, errors, warnings, maintenance, languages, platforms,
    loadProjects, open, refreshProject, close, reset, loadMembers, loadVersions, loadErrors, loadWarnings, loadMaintenance,
    defaultMaintenance,
  };
});
