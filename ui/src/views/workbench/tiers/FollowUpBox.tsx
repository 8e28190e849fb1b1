// Follow-up questions about one paragraph: three preset questions and a free
// one, answered by the model as a stream and shown as it arrives. Leaving the
// panel stops a running answer.
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { ModelProgressNotice } from '../../../app/ModelWait';
import { failureText, keyed, noticeText, type NoticeText } from '../../../app/notices';
import { describeAnswerError } from '../../../llm/errors';
import type { AdaptiveParagraphItem } from '../heuristics/records';
import { askParagraphFollowUp } from '../representation/comprehension';
import { isRefusedProse } from '../../../llm/proseReply';
import { TierMarkdown } from './TierMarkdown';

const PRESETS = ['lockDetails', 'performanceTradeoff', 'concurrencyDefense'] as const;

export interface FollowUpBoxProps {
  paragraph: AdaptiveParagraphItem;
  projectName: string;
  sourcePath: string;
}

export function FollowUpBox({ paragraph, projectName, sourcePath }: FollowUpBoxProps) {
  const { t } = useTranslation();
  const [question, setQuestion] = useState('');
  const [answer, setAnswer] = useState('');
  const [asking, setAsking] = useState(false);
  // Kept as what it says, so a line on screen follows a language switch.
  const [error, setError] = useState<NoticeText>('');
  const running = useRef<AbortController | null>(null);

  useEffect(() => () => running.current?.abort(), []);

  const ask = async (text: string) => {
    const asked = text.trim();
    if (!asked || running.current) return;
    const controller = new AbortController();
    running.current = controller;
    setAsking(true);
    setError('');
    setAnswer('');
    try {
      await askParagraphFollowUp({
        paragraph,
        question: asked,
        projectName,
        sourcePath,
        signal: controller.signal,
        onChunk: (_chunk, whole) => !controller.signal.aborted && setAnswer(whole),
      });
    } catch (failure) {
      if (!controller.signal.aborted) {
        if (isRefusedProse(failure)) setAnswer('');
        setError(failure ? ['⚠️', failureText(failure, describeAnswerError)] : keyed('representation.aiQaError'));
      }
    } finally {
      if (running.current === controller) {
        running.current = null;
        setAsking(false);
      }
    }
  };

  return (
    <section className="tier-follow-up">
      <h4>{t('representation.aiContinuousInteractionTitle')}</h4>
      <p className="tier-follow-up-desc">{t('representation.aiContinuousInteractionDesc')}</p>
      <div className="tier-follow-up-presets">
        {PRESETS.map((preset) => {
          const text = t(`representation.promptPresets.${preset}`);
          return (
            <button
              key={preset}
              type="button"
              className="tier-pill"
              disabled={asking}
              onClick={() => {
                setQuestion(text);
                void ask(text);
              }}
            >
              {text}
            </button>
          );
        })}
      </div>
      <div className="tier-follow-up-row">
        <input
          type="text"
          className="input"
          value={question}
          placeholder={t('representation.aiQuestionPlaceholder')}
          onChange={(event) => setQuestion(event.target.value)}
          onKeyDown={(event) => {
            if (event.key === 'Enter' && !asking) void ask(question);
          }}
        />
        <button
          type="button"
          className="btn btn-primary btn-sm"
          disabled={asking || !question.trim()}
          onClick={() => void ask(question)}
        >
          {t(asking ? 'representation.aiThinkingBtn' : 'representation.askAiBtn')}
        </button>
      </div>
      {asking && <ModelProgressNotice />}
      {answer && (
        <div className="tier-follow-up-answer">
          <TierMarkdown text={answer} />
        </div>
      )}
      {/* Under the answer, where an answer cut off ends. */}
      {noticeText(error, t) && (
        <p className="tier-follow-up-error" role="alert">
          {noticeText(error, t)}
        </p>
      )}
    </section>
  );
}
