// Texts a view says after something happened (a failure, a result) are kept
// as what they say and worded when shown: each one below, on screen, follows
// a switch of the interface language.
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { TranslateFn } from '../llm/providers';
import { ModelRequestError, describeAnswerError, modelFailureClause } from '../llm/errors';
import { AccountPanel } from '../views/account/AccountPanel';
import { FeedbackForm } from '../views/account/FeedbackForm';
import { ChangeRadarDialog } from '../views/changes/ChangeRadarDialog';
import { FailureReason } from '../views/reader/RunFailureBanner';
import { ModelConfigPanel } from '../views/settings/ModelConfigPanel';
import { StorageSettingsPanel } from '../views/settings/StorageSettingsPanel';
import { fail, installFakeShell, removeFakeShell } from '../views/settings/testShell';
import { OpenProjectModal } from '../views/workbench/openProject/OpenProjectModal';
import { generateAdaptiveParagraphs } from '../views/workbench/heuristics/paragraphs';
import { GENERAL_SCAN } from '../views/workbench/heuristics/testScans';
import { askParagraphFollowUp } from '../views/workbench/representation/comprehension';
import { FollowUpBox } from '../views/workbench/tiers/FollowUpBox';
import { failureWordsOf, modelClause } from '../pipeline/failureWords';
import i18n from './i18n';
import { KeyedError } from './notices';

// A connection test that words its result through the lookup it is given, as the real one does.
const llm = vi.hoisted(() => ({ testModelConnection: vi.fn() }));
vi.mock('../llm', async (importOriginal) => ({ ...(await importOriginal<object>()), ...llm }));
vi.mock('../views/workbench/representation/comprehension', () => ({ askParagraphFollowUp: vi.fn() }));

const t = (key: string, values: Record<string, unknown> = {}) => String(i18n.t(key, values));
const text = (selector: string) => document.querySelector(selector)?.textContent ?? null;

beforeEach(async () => {
  await i18n.changeLanguage('en-US');
  installFakeShell({
    account_get_state: () => ({ apiBase: 'https://api.quorvelant.app', loggedIn: false, user: null, officialBuild: true, reachable: true, connectError: null }),
    feedback_submit: fail('未登录'),
    get_llm_config: () => ({ activeProviderId: 'custom', providers: { custom: { providerId: 'custom', apiKey: '', baseUrl: 'http://127.0.0.1:9/v1', model: 'm', customModels: [] } } }),
    get_data_directory_info: fail('打开资源管理器失败: 权限不足'),
    get_git_clone_settings_command: () => ({ defaultParentDir: '/data/cloned_repos', gitAvailable: true, gitVersion: '2.39' }),
    resolve_clone_destination_command: () => ({ destinationPath: '/data/cloned_repos/repo', exists: false }),
    list_books_command: () => [],
    query_git_diff_impact_command: fail('File not found: src/gone.rs'),
  });
  llm.testModelConnection.mockReset();
  vi.mocked(askParagraphFollowUp).mockReset();
});

afterEach(() => {
  cleanup();
  removeFakeShell();
});

interface Case {
  name: string;
  /** Shows the view with its text on screen; answers what the text is. */
  show: () => Promise<() => string | null>;
  /** The text as it should read in the language of the moment. */
  expected: () => string;
}

const brokenChapter = new KeyedError('messages.run.chapterFailed', {
  order: 3,
  title: 'Core',
  reason: modelClause(new ModelRequestError({ kind: 'cutOff' })),
  detail: { key: 'pipeline.requestsSent', values: { count: 2 } },
});

const CASES: Case[] = [
  {
    name: 'the account panel: a check of its own',
    show: async () => {
      render(<AccountPanel />);
      fireEvent.click(await screen.findByText(t('account.passwordLogin')));
      fireEvent.click(document.querySelector('.account-password-submit') as HTMLElement);
      return () => text('.account-error');
    },
    expected: () => t('account.enterPhoneOrEmail'),
  },
  {
    name: "the feedback form: the host's refusal",
    show: async () => {
      render(<FeedbackForm />);
      fireEvent.change(document.querySelector('.feedback-form-body input[type="text"], .feedback-form-body input') as HTMLElement, { target: { value: 'A title long enough' } });
      fireEvent.change(document.querySelector('.feedback-form-body textarea') as HTMLElement, { target: { value: 'Details that are long enough to be sent along.' } });
      fireEvent.submit(document.querySelector('.feedback-form-body') as HTMLElement);
      await waitFor(() => expect(text('.error-banner')).toBeTruthy());
      return () => text('.error-banner');
    },
    expected: () => t('setupTexts.notSignedIn'),
  },
  {
    name: 'the model settings: a connection test worded through its lookup',
    show: async () => {
      llm.testModelConnection.mockImplementation(async (_b: string, _k: string, _m: string, _p: string, say: TranslateFn) => ({
        success: false,
        message: say('setupTexts.modelResults.unreachable', { defaultValue: '…', error: say('messages.transport.refused', { defaultValue: 'refused' }) }),
      }));
      render(<ModelConfigPanel />);
      await screen.findByDisplayValue('http://127.0.0.1:9/v1');
      await act(async () => fireEvent.click(document.querySelector('.model-test-btn') as HTMLElement));
      return () => text('.connection-test-card .test-card-text');
    },
    expected: () => t('setupTexts.modelResults.unreachable', { error: t('messages.transport.refused') }),
  },
  {
    name: "the storage settings: the host's failure",
    show: async () => {
      render(<StorageSettingsPanel />);
      await waitFor(() => expect(text('.error-banner')).toBeTruthy());
      return () => text('.error-banner');
    },
    expected: () => t('messages.host.openFolderFailed', { detail: '权限不足' }),
  },
  {
    name: 'the open-project dialog: a check of its own',
    show: async () => {
      render(<OpenProjectModal isOpen onClose={() => undefined} onProjectSelected={() => undefined} />);
      fireEvent.click(await screen.findByRole('tab', { name: `🌐 ${t('openProject.tabGit')}` }));
      const clone = await screen.findByRole('button', { name: t('openProject.cloneBtn') });
      await waitFor(() => expect((clone as HTMLButtonElement).disabled).toBe(false));
      fireEvent.click(clone);
      return () => text('.open-project-error');
    },
    expected: () => t('openProject.emptyUrlError'),
  },
  {
    name: "the change dialog: the host's failure",
    show: async () => {
      render(<ChangeRadarDialog sourcePath="/p" topic="Topic" onClose={() => undefined} />);
      await waitFor(() => expect(text('.radar-error')).toBeTruthy());
      return () => text('.radar-error');
    },
    expected: () => t('changeRadar.errorTitle') + t('messages.host.fileNotFound', { path: 'src/gone.rs' }),
  },
  {
    name: "a tier's follow-up question: the model's failure",
    show: async () => {
      vi.mocked(askParagraphFollowUp).mockRejectedValue(new ModelRequestError({ kind: 'cutOff' }));
      const [paragraph] = generateAdaptiveParagraphs(GENERAL_SCAN);
      render(<FollowUpBox paragraph={paragraph} projectName="ledger" sourcePath="/p" />);
      fireEvent.click(screen.getAllByRole('button', { name: /.+/ })[0]);
      await waitFor(() => expect(text('.tier-follow-up-error')).toBeTruthy());
      return () => text('.tier-follow-up-error');
    },
    expected: () => `⚠️ ${describeAnswerError(new ModelRequestError({ kind: 'cutOff' }))}`,
  },
  {
    name: 'a run failure kept with the book: its words',
    show: async () => {
      render(<FailureReason className="reason" reason={brokenChapter.message} words={JSON.parse(JSON.stringify(failureWordsOf(brokenChapter)))} />);
      return () => text('.reason');
    },
    expected: () =>
      t('messages.run.chapterFailed', {
        order: 3,
        title: 'Core',
        reason: modelFailureClause({ kind: 'cutOff' }),
        detail: t('pipeline.requestsSent', { count: 2 }),
      }),
  },
  {
    name: "a run failure stored by an older version: a host's text it recognises",
    show: async () => {
      render(<FailureReason className="reason" reason="File not found: src/gone.rs" />);
      return () => text('.reason');
    },
    expected: () => t('messages.host.fileNotFound', { path: 'src/gone.rs' }),
  },
];

describe('a text on screen follows a language switch', () => {
  it.each(CASES.map((c) => [c.name, c] as const))('%s', async (_name, c) => {
    const shown = await c.show();
    await waitFor(() => expect(shown()).toBe(c.expected()));
    const before = shown();
    await act(() => i18n.changeLanguage('de-DE'));
    expect(shown()).toBe(c.expected());
    expect(shown()).not.toBe(before);
    await act(() => i18n.changeLanguage('ja-JP'));
    expect(shown()).toBe(c.expected());
  });
});
