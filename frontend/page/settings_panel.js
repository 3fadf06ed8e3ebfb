// The batch's settings in the side panel: the form, "apply as soon as done", the equivalent
// command line (shown, copyable, and taken back as settings) and the saved presets. Every change
// goes to the program at once and holds for files queued from then on.
import * as api from './api.js';
import { el } from './dom.js';
import { notify, confirmDialog } from './notices.js';
import { SettingsForm } from './settings.js';

const $ = (selector) => document.querySelector(selector);

export class SettingsPanel {
  constructor() {
    this.settings = {};
    this.presets = [];
    this.applyWhenDone = false;
    this.commandToken = 0;
    this.form = new SettingsForm($('#settings-form'), { onChange: () => this.save(false) });
    this.bind();
  }

  // What /api/state says; any part may be missing.
  setState(state) {
    if (state.settings) {
      this.settings = state.settings;
      this.form.set(state.settings);
      this.updateCommandLine();
    }
    if (state.presets) {
      this.presets = state.presets;
      this.renderPresets();
    }
    if (state.apply_when_done !== undefined) {
      this.applyWhenDone = !!state.apply_when_done;
      $('#apply-when-done').checked = this.applyWhenDone;
    }
  }

  async save(rerun) {
    const body = { settings: this.form.get(), apply_when_done: $('#apply-when-done').checked };
    if (rerun) body.rerun = true;
    try {
      await api.post('/api/settings', body);
      this.settings = body.settings;
      this.applyWhenDone = body.apply_when_done;
    } catch (error) {
      notify('Settings not taken: ' + error.message, 'error');
      this.form.set(this.settings);
      $('#apply-when-done').checked = this.applyWhenDone;
    }
    this.updateCommandLine();
  }

  async updateCommandLine() {
    const token = ++this.commandToken;
    try {
      const answer = await api.post('/api/command_line', { settings: this.form.get() });
      if (token === this.commandToken) $('#command-line').textContent = answer.command_line;
    } catch (error) {
      if (token === this.commandToken) $('#command-line').textContent = '(' + error.message + ')';
    }
  }

  renderPresets() {
    const select = $('#preset-select');
    const current = select.value;
    select.replaceChildren(el('option', { value: '' }, this.presets.length ? 'Choose a preset…' : 'No presets saved'),
      ...this.presets.map((p) => el('option', { value: p.name }, p.name)));
    if (this.presets.some((p) => p.name === current)) select.value = current;
    $('#preset-delete').disabled = !select.value;
  }

  bind() {
    $('#apply-when-done').addEventListener('change', async (e) => {
      if (e.target.checked && !(await confirmDialog('Write each smaller file to disk as soon as it is done, without a look first? Originals go to the undo history.', 'Apply as done'))) {
        e.target.checked = false;
        return;
      }
      this.save(false);
    });
    $('#rerun-all').addEventListener('click', () =>
      this.save(true).then(() => notify('Files not yet applied are optimised again with these settings.')));

    $('#copy-command').addEventListener('click', async () => {
      const text = $('#command-line').textContent;
      try {
        await navigator.clipboard.writeText(text);
        notify('Command line copied.');
      } catch (_) {
        const range = document.createRange();
        range.selectNodeContents($('#command-line'));
        getSelection().removeAllRanges();
        getSelection().addRange(range);
        notify('Selected: press Ctrl+C to copy.');
      }
    });

    $('#parse-form').addEventListener('submit', async (e) => {
      e.preventDefault();
      const text = $('#parse-input').value.trim();
      if (!text) return;
      try {
        const answer = await api.post('/api/parse_command_line', { command_line: text });
        this.form.set(Object.assign({}, this.settings, answer.settings));
        await this.save(false);
        $('#parse-input').value = '';
        if (!$('#preset-name').value) $('#preset-name').value = text.slice(0, 40);
        notify('Settings taken from the command line. Save them as a preset to keep them.');
      } catch (error) {
        notify('Not a command line these settings can use: ' + error.message, 'error');
      }
    });

    $('#preset-select').addEventListener('change', () => {
      const preset = this.presets.find((p) => p.name === $('#preset-select').value);
      $('#preset-delete').disabled = !preset;
      if (!preset) return;
      this.form.set(Object.assign({}, this.settings, preset.settings));
      this.save(false);
      notify('Preset "' + preset.name + '" in use for files queued from now on.');
    });

    $('#preset-save').addEventListener('click', async () => {
      const name = $('#preset-name').value.trim();
      if (!name) {
        $('#preset-name').focus();
        notify('Give the preset a name first.', 'error');
        return;
      }
      const settings = this.form.get();
      try {
        await api.post('/api/presets', { name, settings });
        this.presets = this.presets.filter((p) => p.name !== name).concat([{ name, settings }]);
        this.renderPresets();
        $('#preset-select').value = name;
        $('#preset-delete').disabled = false;
        $('#preset-name').value = '';
        notify('Preset "' + name + '" saved.');
      } catch (error) {
        notify('Cannot save the preset: ' + error.message, 'error');
      }
    });

    $('#preset-delete').addEventListener('click', async () => {
      const name = $('#preset-select').value;
      if (!name || !(await confirmDialog('Delete the preset "' + name + '"?', 'Delete'))) return;
      try {
        await api.post('/api/presets/delete', { name });
        this.presets = this.presets.filter((p) => p.name !== name);
        this.renderPresets();
      } catch (error) {
        notify('Cannot delete the preset: ' + error.message, 'error');
      }
    });
  }
}
